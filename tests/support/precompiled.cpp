// The translation unit that builds the precompiled header every test suite shares; it holds
// nothing of its own.
