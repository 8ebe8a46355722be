#include "os/progress_window_win32.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "os/progress_window_timing.h"
#include "os/win32_code_pages.h"
#include "os/win32_system_library.h"

// The window lives on a thread of its own and the apply stays on the
// launcher's main thread. The apply is a plain loop of blocking reads and
// writes whose failures and exceptions the launch sequence handles where it
// calls it; moved to a worker, every exception would have to be carried back
// across threads. The window, on the other hand, needs nothing from the apply
// but three figures, which it reads when it likes: so the apply never waits
// for a window message, and the window keeps painting and answering the
// system however long one write takes. The main thread makes no window and
// so owes the system no message loop.

namespace {

// How often the window takes over the apply's figures.
constexpr DWORD kRefreshMilliseconds = 50;
// How often a window not yet worth showing is reconsidered.
constexpr DWORD kReconsiderMilliseconds = 100;
// The longest end() waits for the window to go. The thread may still be
// making it (under Wine the first window of a session starts the desktop,
// which takes a second or more): it then never shows it, and the patcher is
// started without waiting for that.
constexpr DWORD kCloseWaitMilliseconds = 50;
// The longest the process, on its way out, waits for window threads that
// end() left running; one still running after that ends with the process.
constexpr DWORD kExitWaitMilliseconds = 500;
// The bar's range: tenths of a per cent.
constexpr int kBarRange = 1000;

// Layout of the client area, in pixels at 96 dots per inch (the system
// scales the window of a program that does not declare itself DPI-aware).
constexpr int kClientWidth = 420;
constexpr int kClientHeight = 106;
constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kContentLeft = kMargin + kIconSize + kMargin;
constexpr int kContentWidth = kClientWidth - kContentLeft - kMargin;
constexpr int kTextTop = 16, kTextHeight = 20;
constexpr int kBarTop = 44, kBarHeight = 18;
constexpr int kFileTop = 70, kFileHeight = 20;

const wchar_t kClassName[] = L"xApplyProgressWindow";
// RT_GROUP_ICON, spelled wide whatever the character set of the build.
LPCWSTR const kGroupIconType = MAKEINTRESOURCEW(14);
// IDC_APPSTARTING (busy in the background), spelled wide likewise.
LPCWSTR const kBusyCursor = MAKEINTRESOURCEW(32650);

// The functions of the user interface DLLs, found at run time.
struct Ui {
    decltype(&RegisterClassExW) registerClassEx = nullptr;
    decltype(&UnregisterClassW) unregisterClass = nullptr;
    decltype(&CreateWindowExW) createWindowEx = nullptr;
    decltype(&DestroyWindow) destroyWindow = nullptr;
    decltype(&DefWindowProcW) defWindowProc = nullptr;
    decltype(&ShowWindow) showWindow = nullptr;
    decltype(&SetWindowTextW) setWindowText = nullptr;
    decltype(&SendMessageW) sendMessage = nullptr;
    decltype(&MsgWaitForMultipleObjectsEx) msgWaitForMultipleObjectsEx = nullptr;
    decltype(&PeekMessageW) peekMessage = nullptr;
    decltype(&DispatchMessageW) dispatchMessage = nullptr;
    decltype(&LoadImageW) loadImage = nullptr;
    decltype(&DestroyIcon) destroyIcon = nullptr;
    decltype(&LoadCursorW) loadCursor = nullptr;
    decltype(&GetSystemMetrics) getSystemMetrics = nullptr;
    decltype(&SystemParametersInfoW) systemParametersInfo = nullptr;
    decltype(&AdjustWindowRectEx) adjustWindowRectEx = nullptr;
    decltype(&InitCommonControlsEx) initCommonControlsEx = nullptr;
    // The message font only; without GDI32 the controls keep the system font.
    decltype(&CreateFontIndirectW) createFontIndirect = nullptr;
    decltype(&DeleteObject) deleteObject = nullptr;
};

template <typename Function>
bool bind(HMODULE module, const char* name, Function& function) {
    function = systemFunction<Function>(module, name);
    return function != nullptr;
}

bool loadUi(Ui& ui) {
    HMODULE user32 = loadSystemLibrary(L"user32.dll");
    HMODULE comctl32 = user32 ? loadSystemLibrary(L"comctl32.dll") : nullptr;
    HMODULE gdi32 = user32 ? loadSystemLibrary(L"gdi32.dll") : nullptr;
    if (!(bind(gdi32, "CreateFontIndirectW", ui.createFontIndirect) && bind(gdi32, "DeleteObject", ui.deleteObject)))
        ui.createFontIndirect = nullptr;
    return bind(user32, "RegisterClassExW", ui.registerClassEx) &&
           bind(user32, "UnregisterClassW", ui.unregisterClass) &&
           bind(user32, "CreateWindowExW", ui.createWindowEx) && bind(user32, "DestroyWindow", ui.destroyWindow) &&
           bind(user32, "DefWindowProcW", ui.defWindowProc) && bind(user32, "ShowWindow", ui.showWindow) &&
           bind(user32, "SetWindowTextW", ui.setWindowText) && bind(user32, "SendMessageW", ui.sendMessage) &&
           bind(user32, "MsgWaitForMultipleObjectsEx", ui.msgWaitForMultipleObjectsEx) &&
           bind(user32, "PeekMessageW", ui.peekMessage) && bind(user32, "DispatchMessageW", ui.dispatchMessage) &&
           bind(user32, "LoadImageW", ui.loadImage) && bind(user32, "DestroyIcon", ui.destroyIcon) &&
           bind(user32, "LoadCursorW", ui.loadCursor) && bind(user32, "GetSystemMetrics", ui.getSystemMetrics) &&
           bind(user32, "SystemParametersInfoW", ui.systemParametersInfo) &&
           bind(user32, "AdjustWindowRectEx", ui.adjustWindowRectEx) &&
           bind(comctl32, "InitCommonControlsEx", ui.initCommonControlsEx);
}

// Loaded once, by the first window that is shown; null when any part is missing.
const Ui* ui() {
    static Ui table;
    static const bool loaded = loadUi(table);
    return loaded ? &table : nullptr;
}

// What the apply and the window share. The apply writes, the window reads.
struct Shared {
    std::string title, text;  // GBK
    uint32_t delayMilliseconds = 0;
    ULONGLONG opened = 0;     // GetTickCount64 when the object was made
    ULONGLONG begun = 0;      // GetTickCount64 at the first begin()
    HANDLE ended = nullptr;   // manual-reset event, set by end()
    std::atomic<uint64_t> total{0};
    std::atomic<uint64_t> written{0};
    std::mutex nameLock;
    std::string name;              // under nameLock
    std::atomic<uint32_t> nameVersion{0};  // changed under nameLock with name

    ~Shared() {
        if (ended) CloseHandle(ended);
    }
};

// GBK bytes for the wide interfaces; bytes that are no GBK show as the
// replacement character rather than hide the rest.
std::wstring displayText(const std::string& gbk, bool& ok) {
    return widenBytes(kCodePageGbk, 0, gbk, ok);
}

// The first icon group of the executable, as the shell shows it.
struct IconName {
    WORD id = 0;
    std::wstring text;
    bool found = false;
    LPCWSTR resource() const { return text.empty() ? MAKEINTRESOURCEW(id) : text.c_str(); }
};

BOOL CALLBACK takeFirstIcon(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR parameter) {
    IconName& icon = *reinterpret_cast<IconName*>(parameter);
    // A name that is a string lives only during the enumeration.
    if (IS_INTRESOURCE(name))
        icon.id = LOWORD(reinterpret_cast<ULONG_PTR>(name));
    else
        icon.text = name;
    icon.found = true;
    return FALSE;
}

// Only the end of the apply closes the window: the user's close (Alt+F4, the
// taskbar's menu) is refused, and the class has no close button.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) return 0;
    return ui()->defWindowProc(window, message, wParam, lParam);
}

// The window and its controls, made and destroyed on the window's thread.
class Window {
public:
    Window(const Ui& ui, Shared& shared) : ui_(ui), shared_(shared) {}
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    ~Window() {
        // The controls go with their window, then what they used.
        if (window_) ui_.destroyWindow(window_);
        if (registered_) ui_.unregisterClass(kClassName, instance_);
        if (font_) ui_.deleteObject(font_);
        if (bigIcon_) ui_.destroyIcon(bigIcon_);
        if (smallIcon_) ui_.destroyIcon(smallIcon_);
    }

    bool show() {
        bool titleOk = false, textOk = false;
        const std::wstring title = displayText(shared_.title, titleOk);
        const std::wstring text = displayText(shared_.text, textOk);
        if (!titleOk || !textOk) return false;

        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
        if (!ui_.initCommonControlsEx(&controls)) return false;

        instance_ = GetModuleHandleW(nullptr);
        loadIcons();
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_NOCLOSE;
        windowClass.lpfnWndProc = windowProcedure;
        windowClass.hInstance = instance_;
        windowClass.hIcon = bigIcon_;
        windowClass.hIconSm = smallIcon_;
        windowClass.hCursor = ui_.loadCursor(nullptr, kBusyCursor);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kClassName;
        registered_ = ui_.registerClassEx(&windowClass) != 0;
        if (!registered_) return false;

        const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
        const DWORD extendedStyle = WS_EX_APPWINDOW;
        RECT frame = {0, 0, kClientWidth, kClientHeight};
        ui_.adjustWindowRectEx(&frame, style, FALSE, extendedStyle);
        const int width = frame.right - frame.left, height = frame.bottom - frame.top;
        RECT area = {0, 0, ui_.getSystemMetrics(SM_CXSCREEN), ui_.getSystemMetrics(SM_CYSCREEN)};
        ui_.systemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
        window_ = ui_.createWindowEx(extendedStyle, kClassName, title.c_str(), style,
                                     area.left + (area.right - area.left - width) / 2,
                                     area.top + (area.bottom - area.top - height) / 2, width, height, nullptr,
                                     nullptr, instance_, nullptr);
        if (!window_) return false;
        // The title bar, the taskbar and the task switcher ask the window.
        if (bigIcon_) ui_.sendMessage(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
        if (smallIcon_) ui_.sendMessage(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));

        if (bigIcon_) {
            HWND icon = child(L"STATIC", nullptr, SS_ICON, kMargin, kMargin, kIconSize, kIconSize, 1);
            if (icon) ui_.sendMessage(icon, STM_SETICON, reinterpret_cast<WPARAM>(bigIcon_), 0);
        }
        HWND label = child(L"STATIC", text.c_str(), SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, kContentLeft, kTextTop,
                           kContentWidth, kTextHeight, 2);
        bar_ = child(PROGRESS_CLASSW, nullptr, PBS_SMOOTH, kContentLeft, kBarTop, kContentWidth, kBarHeight, 3);
        fileLabel_ = child(L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, kContentLeft, kFileTop,
                           kContentWidth, kFileHeight, 4);
        if (!label || !bar_ || !fileLabel_) return false;
        ui_.sendMessage(bar_, PBM_SETRANGE32, 0, kBarRange);
        setFont(label);
        setFont(fileLabel_);

        refresh();
        // An apply that ended while the window was being made never sees it.
        if (WaitForSingleObject(shared_.ended, 0) != WAIT_TIMEOUT) return false;
        ui_.showWindow(window_, SW_SHOWNORMAL);
        return true;
    }

    // Answers the system and takes over the figures until the apply ends.
    void run() {
        for (;;) {
            const DWORD woke = ui_.msgWaitForMultipleObjectsEx(1, &shared_.ended, kRefreshMilliseconds, QS_ALLINPUT,
                                                                MWMO_INPUTAVAILABLE);
            if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) return;
            MSG message;
            while (ui_.peekMessage(&message, nullptr, 0, 0, PM_REMOVE)) ui_.dispatchMessage(&message);
            refresh();
        }
    }

private:
    HWND child(LPCWSTR className, LPCWSTR text, DWORD style, int x, int y, int width, int height, int id) {
        return ui_.createWindowEx(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, window_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    }

    void loadIcons() {
        IconName name;
        EnumResourceNamesW(instance_, kGroupIconType, takeFirstIcon,
                           reinterpret_cast<LONG_PTR>(&name));
        if (!name.found) return;
        bigIcon_ = static_cast<HICON>(ui_.loadImage(instance_, name.resource(), IMAGE_ICON, kIconSize, kIconSize, 0));
        const int small = ui_.getSystemMetrics(SM_CXSMICON);
        smallIcon_ = static_cast<HICON>(ui_.loadImage(instance_, name.resource(), IMAGE_ICON, small, small, 0));
    }

    // The font of the system's message boxes.
    void setFont(HWND control) {
        if (!font_ && !fontTried_ && ui_.createFontIndirect) {
            fontTried_ = true;
            NONCLIENTMETRICSW metrics = {};
            metrics.cbSize = sizeof metrics;
            if (ui_.systemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
                font_ = ui_.createFontIndirect(&metrics.lfMessageFont);
        }
        if (font_) ui_.sendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }

    void refresh() {
        const uint64_t total = shared_.total.load(std::memory_order_relaxed);
        const uint64_t written = shared_.written.load(std::memory_order_relaxed);
        int position = 0;
        if (total > 0) position = written >= total ? kBarRange : int(double(written) / double(total) * kBarRange);
        if (position != position_) {
            ui_.sendMessage(bar_, PBM_SETPOS, WPARAM(position), 0);
            position_ = position;
        }
        if (shared_.nameVersion.load(std::memory_order_acquire) == nameVersion_) return;
        std::string name;
        {
            std::lock_guard<std::mutex> hold(shared_.nameLock);
            name = shared_.name;
            nameVersion_ = shared_.nameVersion.load(std::memory_order_relaxed);
        }
        bool ok = false;
        const std::wstring wide = displayText(name, ok);
        ui_.setWindowText(fileLabel_, ok ? wide.c_str() : L"");
    }

    const Ui& ui_;
    Shared& shared_;
    HINSTANCE instance_ = nullptr;
    HWND window_ = nullptr;
    HWND bar_ = nullptr;
    HWND fileLabel_ = nullptr;
    HFONT font_ = nullptr;
    bool fontTried_ = false;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    bool registered_ = false;
    int position_ = -1;
    uint32_t nameVersion_ = 0;
};

// Waits until the window is worth showing (progress_window_timing.h);
// false when the apply ends first.
bool waitUntilWorthShowing(const Shared& shared) {
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const uint64_t sinceOpened = now - shared.opened;
        if (progressWindowWorthShowing(sinceOpened, now - shared.begun, shared.delayMilliseconds,
                                       shared.total.load(std::memory_order_relaxed),
                                       shared.written.load(std::memory_order_relaxed)))
            return true;
        const DWORD wait = sinceOpened >= shared.delayMilliseconds
                               ? kReconsiderMilliseconds
                               : DWORD(shared.delayMilliseconds - sinceOpened);
        if (WaitForSingleObject(shared.ended, wait) != WAIT_TIMEOUT) return false;
    }
}

DWORD WINAPI windowThread(void* parameter) {
    const std::unique_ptr<std::shared_ptr<Shared>> handed(static_cast<std::shared_ptr<Shared>*>(parameter));
    const std::shared_ptr<Shared> shared = *handed;
    try {
        // An apply that ends before the window is worth it shows nothing
        // and loads nothing.
        if (!waitUntilWorthShowing(*shared)) return 0;
        const Ui* loaded = ui();
        if (!loaded) return 0;
        Window window(*loaded, *shared);
        if (window.show()) window.run();
    } catch (...) {
        // Out of memory on the way: no window, and the apply goes on.
    }
    return 0;
}

// Window threads that end() did not wait out. The process waits for them on
// its way out (static objects are destroyed by exit(), after the patcher has
// started), so that none is cut off inside the system's window code.
class LingeringThreads {
public:
    ~LingeringThreads() {
        std::lock_guard<std::mutex> hold(lock_);
        const ULONGLONG until = GetTickCount64() + kExitWaitMilliseconds;
        for (HANDLE thread : threads_) {
            const ULONGLONG now = GetTickCount64();
            WaitForSingleObject(thread, now < until ? DWORD(until - now) : 0);
            CloseHandle(thread);
        }
    }

    void add(HANDLE thread) {
        std::lock_guard<std::mutex> hold(lock_);
        try {
            threads_.push_back(thread);
        } catch (...) {
            CloseHandle(thread);  // out of memory: left to the end of the process
        }
    }

private:
    std::mutex lock_;
    std::vector<HANDLE> threads_;
};
LingeringThreads lingeringWindowThreads;

class ProgressWindow : public xApplyProgress {
public:
    ProgressWindow(const std::string& title, const std::string& text, uint32_t delayMilliseconds)
        : shared_(std::make_shared<Shared>()) {
        shared_->title = title;
        shared_->text = text;
        shared_->delayMilliseconds = delayMilliseconds;
        shared_->opened = GetTickCount64();
        shared_->ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~ProgressWindow() override { end(); }

    void begin(uint64_t totalBytes) override {
        shared_->total.store(totalBytes, std::memory_order_relaxed);
        if (thread_ || ended_ || !shared_->ended) return;
        shared_->begun = GetTickCount64();
        // The thread holds the shared figures too: one that end() gives up
        // on still has them.
        auto* handed = new (std::nothrow) std::shared_ptr<Shared>(shared_);
        if (!handed) return;
        thread_ = CreateThread(nullptr, 0, windowThread, handed, 0, nullptr);
        if (!thread_) delete handed;
    }

    void file(const std::string& gbkName) override {
        std::lock_guard<std::mutex> hold(shared_->nameLock);
        shared_->name = gbkName;
        shared_->nameVersion.fetch_add(1, std::memory_order_release);
    }

    void advance(uint64_t bytes) override { shared_->written.fetch_add(bytes, std::memory_order_relaxed); }

    void end() override {
        if (ended_) return;
        ended_ = true;
        if (shared_->ended) SetEvent(shared_->ended);
        if (!thread_) return;
        if (WaitForSingleObject(thread_, kCloseWaitMilliseconds) == WAIT_TIMEOUT)
            lingeringWindowThreads.add(thread_);
        else
            CloseHandle(thread_);
        thread_ = nullptr;
    }

private:
    std::shared_ptr<Shared> shared_;
    HANDLE thread_ = nullptr;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<xApplyProgress> openProgressWindow(const std::string& gbkTitle, const std::string& gbkText,
                                                   uint32_t delayMilliseconds) {
    return std::make_unique<ProgressWindow>(gbkTitle, gbkText, delayMilliseconds);
}
