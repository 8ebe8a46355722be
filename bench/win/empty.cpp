// The least a GUI program can do: start and exit. Built like the launcher
// (GUI subsystem, static), it is the floor of any start under Wine.
struct HINSTANCE__;
extern "C" int __stdcall WinMain(HINSTANCE__*, HINSTANCE__*, char*, int) { return 0; }
