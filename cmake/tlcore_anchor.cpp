// Keeps the application core library non-empty whatever subsystem folders are present.
namespace tl { int coreAnchor() { return 0; } }
