// A library that tests load and keep loaded, as a running game keeps its
// own: while it is loaded, Windows will not replace or delete its file.
extern "C" __declspec(dllexport) int heldLibraryAnswer() { return 42; }
