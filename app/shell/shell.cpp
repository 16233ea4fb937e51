// The application shell: start-up, frame loop and shutdown grow here.
namespace tf::shell {}
