// The Quarn engine: state, event queue and frame end live here as they are built.
namespace tf::quarn {}
