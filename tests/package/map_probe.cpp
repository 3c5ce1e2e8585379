// Starts a program on the X display and watches it from outside, as a desktop would see it:
// how long until its window is mapped, how much memory it has used, what it costs while it
// sits idle, and whether it ends cleanly when its window is closed. Used by the package test
// (the installed program starts and maps) and by the benchmarks (start-up, memory, idle).
//
//   kur_map_probe --tray-owned
//     exits 0 when a notification area (tray host) owns its selection on screen 0
//   kur_map_probe [options] -- PROGRAM [ARGS...]
//     --title TEXT        the window to wait for has this title (default: any top-level
//                         window of the program other than a dialog)
//     --timeout S         bound on waiting for the window and for the exit (default 30)
//     --paint             after the window is mapped, wait (within the timeout) until its
//                         whole area has been drawn, as the X server's damage reports of it
//                         say, and print when it first was drawn and when all of it was
//     --settle MS         after the window is mapped, wait this long before reading the
//                         memory figures (peak and current resident, private, private
//                         dirty, proportional; default 1000)
//     --idle S            then measure CPU time and wake-ups over S seconds
//     --smaps FILE        and copy the program's /proc/PID/smaps there
//     --dismiss-dialogs   a dialog (such as an error report) mapped before the window is
//                         closed, and counted
//     --close             end the program by closing its window (WM_DELETE_WINDOW) and
//                         require exit status 0; otherwise it is sent SIGTERM
//
// Prints key=value lines on standard output. Exits 0 when the window was mapped (and, with
// --close, the program then exited with 0), 1 otherwise.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Defaults of --timeout and --settle: a hang guard generous for a loaded machine, and long
// enough after mapping for the first paint to be done.
constexpr double DefaultTimeoutSeconds = 30;
constexpr int DefaultSettleMs = 1000;
// How often the waits look again whether the program has exited meanwhile.
constexpr int ExitCheckMs = 100;

struct Options {
    std::optional<std::string> Title;
    double TimeoutSeconds = DefaultTimeoutSeconds;
    int SettleMs = DefaultSettleMs;
    int IdleSeconds = 0;
    std::string SmapsFile;
    bool DismissDialogs = false;
    bool Close = false;
    bool Paint = false;
    std::vector<char*> Command;
};

double NowMs() {
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return Now.tv_sec * 1000.0 + Now.tv_nsec / 1e6;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: kur_map_probe [--title TEXT] [--timeout S] [--paint] [--settle MS] "
                 "[--idle S] "
                 "[--dismiss-dialogs] [--close] -- PROGRAM [ARGS...]\n");
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options Result;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string Arg = argv[i];
        auto Value = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage();
            }
            return argv[++i];
        };
        if (Arg == "--") {
            ++i;
            break;
        } else if (Arg == "--title") {
            Result.Title = Value();
        } else if (Arg == "--timeout") {
            Result.TimeoutSeconds = std::atof(Value());
        } else if (Arg == "--settle") {
            Result.SettleMs = std::atoi(Value());
        } else if (Arg == "--idle") {
            Result.IdleSeconds = std::atoi(Value());
        } else if (Arg == "--smaps") {
            Result.SmapsFile = Value();
        } else if (Arg == "--dismiss-dialogs") {
            Result.DismissDialogs = true;
        } else if (Arg == "--close") {
            Result.Close = true;
        } else if (Arg == "--paint") {
            Result.Paint = true;
        } else {
            Usage();
        }
    }
    for (; i < argc; ++i) {
        Result.Command.push_back(argv[i]);
    }
    if (Result.Command.empty()) {
        Usage();
    }
    Result.Command.push_back(nullptr);
    return Result;
}

// Windows come and go while we look at them; a request about one that is gone is no fault.
int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

class Watcher {
public:
    explicit Watcher(Display* X) : X(X) {
        Root = DefaultRootWindow(X);
        NetWmPid = XInternAtom(X, "_NET_WM_PID", False);
        NetWmName = XInternAtom(X, "_NET_WM_NAME", False);
        Utf8String = XInternAtom(X, "UTF8_STRING", False);
        WindowType = XInternAtom(X, "_NET_WM_WINDOW_TYPE", False);
        TypeDialog = XInternAtom(X, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        WmProtocols = XInternAtom(X, "WM_PROTOCOLS", False);
        WmDeleteWindow = XInternAtom(X, "WM_DELETE_WINDOW", False);
        // New top-level windows show up as CreateNotify on the root.
        XSelectInput(X, Root, SubstructureNotifyMask);
        XSync(X, False);
    }

    // A newly created top-level window: from now on we hear of its own mapping, also after
    // a window manager has reparented it into a frame.
    void Follow(Window W) {
        XSelectInput(X, W, StructureNotifyMask);
        XSync(X, False);
        XWindowAttributes Attributes{};
        if (XGetWindowAttributes(X, W, &Attributes) && Attributes.map_state != IsUnmapped) {
            AlreadyMapped.push_back(W);
        }
    }

    std::string Title(Window W) {
        std::string Result;
        Atom Type = None;
        int Format = 0;
        unsigned long Count = 0, After = 0;
        unsigned char* Data = nullptr;
        if (XGetWindowProperty(X, W, NetWmName, 0, 1024, False, Utf8String, &Type, &Format, &Count,
                               &After, &Data) == Success &&
            Data != nullptr && Format == 8) {
            Result.assign(reinterpret_cast<char*>(Data), Count);
        }
        if (Data != nullptr) {
            XFree(Data);
        }
        if (Result.empty()) {
            char* Name = nullptr;
            if (XFetchName(X, W, &Name) && Name != nullptr) {
                Result = Name;
                XFree(Name);
            }
        }
        return Result;
    }

    long Pid(Window W) {
        Atom Type = None;
        int Format = 0;
        unsigned long Count = 0, After = 0;
        unsigned char* Data = nullptr;
        long Result = -1;
        if (XGetWindowProperty(X, W, NetWmPid, 0, 1, False, XA_CARDINAL, &Type, &Format, &Count,
                               &After, &Data) == Success &&
            Data != nullptr && Count == 1) {
            Result = *reinterpret_cast<long*>(Data);
        }
        if (Data != nullptr) {
            XFree(Data);
        }
        return Result;
    }

    bool IsDialog(Window W) {
        Atom Type = None;
        int Format = 0;
        unsigned long Count = 0, After = 0;
        unsigned char* Data = nullptr;
        bool Result = false;
        if (XGetWindowProperty(X, W, WindowType, 0, 16, False, XA_ATOM, &Type, &Format, &Count,
                               &After, &Data) == Success &&
            Data != nullptr) {
            const Atom* Types = reinterpret_cast<Atom*>(Data);
            for (unsigned long i = 0; i < Count; ++i) {
                Result = Result || Types[i] == TypeDialog;
            }
        }
        if (Data != nullptr) {
            XFree(Data);
        }
        return Result;
    }

    void RequestClose(Window W) {
        XEvent Event{};
        Event.xclient.type = ClientMessage;
        Event.xclient.window = W;
        Event.xclient.message_type = WmProtocols;
        Event.xclient.format = 32;
        Event.xclient.data.l[0] = static_cast<long>(WmDeleteWindow);
        Event.xclient.data.l[1] = CurrentTime;
        XSendEvent(X, W, False, NoEventMask, &Event);
        XFlush(X);
    }

    Display* X;
    Window Root;
    Atom NetWmPid, NetWmName, Utf8String, WindowType, TypeDialog, WmProtocols, WmDeleteWindow;
    std::vector<Window> AlreadyMapped;
};

std::string ReadFile(const std::string& Path) {
    std::ifstream In(Path);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

long StatusField(const std::string& Text, const std::string& Key) {
    const std::size_t At = Text.find("\n" + Key + ":");
    if (At == std::string::npos) {
        return -1;
    }
    return std::atol(Text.c_str() + At + Key.size() + 2);
}

// CPU time and context switches of every thread of a process.
struct ThreadCost {
    std::string Name;
    double CpuMs = 0;
    long Voluntary = 0;
    long Involuntary = 0;
};

std::map<long, ThreadCost> Costs(pid_t Pid) {
    std::map<long, ThreadCost> Result;
    const std::string Tasks = "/proc/" + std::to_string(Pid) + "/task";
    DIR* Dir = opendir(Tasks.c_str());
    if (Dir == nullptr) {
        return Result;
    }
    while (dirent* Entry = readdir(Dir)) {
        if (Entry->d_name[0] == '.') {
            continue;
        }
        const std::string Base = Tasks + "/" + Entry->d_name;
        ThreadCost Cost;
        Cost.Name = ReadFile(Base + "/comm");
        if (!Cost.Name.empty() && Cost.Name.back() == '\n') {
            Cost.Name.pop_back();
        }
        const std::string StatusText = "\n" + ReadFile(Base + "/status");
        Cost.Voluntary = StatusField(StatusText, "voluntary_ctxt_switches");
        Cost.Involuntary = StatusField(StatusText, "nonvoluntary_ctxt_switches");
        // The first field of schedstat: nanoseconds on a CPU, where stat's utime and stime
        // count whole clock ticks (10 ms) and round a few milliseconds of idle work to 0.
        Cost.CpuMs = std::atof(ReadFile(Base + "/schedstat").c_str()) / 1e6;
        Result[std::atol(Entry->d_name)] = Cost;
    }
    closedir(Dir);
    return Result;
}

void PrintIdle(const std::map<long, ThreadCost>& Before, const std::map<long, ThreadCost>& After,
               int Seconds) {
    double Cpu = 0;
    long Wakeups = 0;
    long Involuntary = 0;
    for (const auto& [Tid, Cost] : After) {
        const auto Old = Before.find(Tid);
        const ThreadCost Start = Old != Before.end() ? Old->second : ThreadCost{};
        const double ThreadCpu = Cost.CpuMs - Start.CpuMs;
        const long ThreadWakeups = Cost.Voluntary - Start.Voluntary;
        Cpu += ThreadCpu;
        Wakeups += ThreadWakeups;
        Involuntary += Cost.Involuntary - Start.Involuntary;
        std::printf("idle_thread=%ld:%s cpu_ms=%.2f wakeups=%ld\n", Tid, Cost.Name.c_str(),
                    ThreadCpu, ThreadWakeups);
    }
    std::printf("idle_seconds=%d\nidle_cpu_ms=%.2f\nidle_wakeups=%ld\nidle_involuntary=%ld\n",
                Seconds, Cpu, Wakeups, Involuntary);
}

// Waits for the next X event up to Deadline (monotonic ms); false on time-out.
bool NextEvent(Display* X, XEvent& Event, double Deadline) {
    while (XPending(X) == 0) {
        const double Left = Deadline - NowMs();
        if (Left <= 0) {
            return false;
        }
        pollfd Fd{ConnectionNumber(X), POLLIN, 0};
        ::poll(&Fd, 1, static_cast<int>(Left) + 1);
    }
    XNextEvent(X, &Event);
    return true;
}

// Reaps the child if it has exited; returns whether it has.
bool Reap(pid_t Child, int& ExitState, rusage& Usage, bool Block) {
    const pid_t Done = wait4(Child, &ExitState, Block ? 0 : WNOHANG, &Usage);
    return Done == Child;
}

// Which pixels of a window have been drawn since it was created, from the X server's damage
// reports (one rectangle each), and when the first and the last came.
class PaintWatch {
public:
    void Add(double At, const XRectangle& Area) { Reports.push_back({At, Area}); }
    // From the reports so far: whether every pixel of a Width x Height window has been drawn.
    bool Covered(int Width, int Height) {
        if (Width <= 0 || Height <= 0) {
            return false;
        }
        if (Drawn.size() != static_cast<std::size_t>(Width) * Height) {
            Drawn.assign(static_cast<std::size_t>(Width) * Height, false);
            Missing = Drawn.size();
            Counted = 0;
        }
        for (; Counted < Reports.size(); ++Counted) {
            const auto& [At, Area] = Reports[Counted];
            if (Counted == 0) {
                FirstMs = At;
            }
            for (int Y = std::max(0, int{Area.y}); Y < std::min(Height, Area.y + Area.height);
                 ++Y) {
                for (int X = std::max(0, int{Area.x}); X < std::min(Width, Area.x + Area.width);
                     ++X) {
                    if (!Drawn[static_cast<std::size_t>(Y) * Width + X]) {
                        Drawn[static_cast<std::size_t>(Y) * Width + X] = true;
                        --Missing;
                    }
                }
            }
            if (Missing == 0) {
                AllMs = At;
                return true;
            }
        }
        return false;
    }
    double FirstMs = -1;
    double AllMs = -1;

private:
    std::vector<std::pair<double, XRectangle>> Reports;
    std::vector<bool> Drawn;
    std::size_t Missing = 0;
    std::size_t Counted = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Display* X = XOpenDisplay(nullptr);
    if (X == nullptr) {
        std::fprintf(stderr, "kur_map_probe: cannot open the display\n");
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--tray-owned") == 0) {
        const Atom Selection = XInternAtom(X, "_NET_SYSTEM_TRAY_S0", False);
        const bool Owned = XGetSelectionOwner(X, Selection) != None;
        XCloseDisplay(X);
        return Owned ? 0 : 1;
    }
    const Options Opt = ParseOptions(argc, argv);
    XSetErrorHandler(IgnoreXErrors);
    int DamageEvents = 0, DamageErrors = 0;
    if (Opt.Paint && !XDamageQueryExtension(X, &DamageEvents, &DamageErrors)) {
        std::fprintf(stderr, "kur_map_probe: the X server has no DAMAGE extension\n");
        return 1;
    }
    std::map<Window, PaintWatch> Paints;
    // Damage reports of every window the program makes, from its creation: its first drawing
    // may come before we know which window is the main one.
    const auto WatchPaints = [&](Window W) {
        if (Opt.Paint) {
            XDamageCreate(X, W, XDamageReportRawRectangles);
            Paints[W];
        }
    };
    const auto PaintReported = [&](const XEvent& Event) {
        if (!Opt.Paint || Event.type != DamageEvents + XDamageNotify) {
            return false;
        }
        const auto& Damage = reinterpret_cast<const XDamageNotifyEvent&>(Event);
        const auto Found = Paints.find(Damage.drawable);
        if (Found != Paints.end()) {
            Found->second.Add(NowMs(), Damage.area);
        }
        return true;
    };
    Watcher Watch(X);
    std::set<Window> Existing;
    {
        Window RootReturn = 0, Parent = 0;
        Window* Children = nullptr;
        unsigned Count = 0;
        if (XQueryTree(X, Watch.Root, &RootReturn, &Parent, &Children, &Count) && Children) {
            Existing.insert(Children, Children + Count);
            XFree(Children);
        }
    }

    const double Start = NowMs();
    const pid_t Child = fork();
    if (Child == 0) {
        close(ConnectionNumber(X));
        execvp(Opt.Command[0], Opt.Command.data());
        std::fprintf(stderr, "kur_map_probe: cannot run %s: %s\n", Opt.Command[0],
                     std::strerror(errno));
        _exit(127);
    }
    // The same clock as a benchmark build's start-up marks (CLOCK_MONOTONIC, ms).
    std::printf("pid=%d\nstart_clock_ms=%.3f\n", Child, Start);
    std::fflush(stdout);

    int ExitState = 0;
    rusage Usage{};
    bool Exited = false;
    const double Deadline = Start + Opt.TimeoutSeconds * 1000;
    Window Main = 0;
    int Dialogs = 0;
    std::vector<Window> Pending;
    while (Main == 0 && !Exited) {
        XEvent Event{};
        const bool Got = NextEvent(X, Event, std::min(Deadline, NowMs() + ExitCheckMs));
        Exited = Reap(Child, ExitState, Usage, false);
        if (!Got) {
            if (NowMs() >= Deadline) {
                break;
            }
            continue;
        }
        if (PaintReported(Event)) {
            continue;
        }
        if (Event.type == CreateNotify && Event.xcreatewindow.parent == Watch.Root &&
            !Existing.count(Event.xcreatewindow.window)) {
            WatchPaints(Event.xcreatewindow.window);
            Watch.Follow(Event.xcreatewindow.window);
            for (Window W : Watch.AlreadyMapped) {
                Pending.push_back(W);
            }
            Watch.AlreadyMapped.clear();
        } else if (Event.type == MapNotify && Event.xmap.event == Event.xmap.window) {
            Pending.push_back(Event.xmap.window);
        }
        for (Window W : Pending) {
            const double MappedAt = NowMs();
            const long Owner = Watch.Pid(W);
            if (Owner != -1 && Owner != Child) {
                continue;
            }
            // A dialog of the program (its error report carries the application's title,
            // not the window's) is known by its owner.
            if (Owner == Child && Watch.IsDialog(W)) {
                std::printf("dialog_title=%s\ndialog_ms=%.1f\n", Watch.Title(W).c_str(),
                            MappedAt - Start);
                ++Dialogs;
                if (Opt.DismissDialogs) {
                    Watch.RequestClose(W);
                }
                continue;
            }
            // Without a title, only a window that names our child as its owner will do (a
            // window manager's frames name nobody).
            if (Opt.Title ? Watch.Title(W) != *Opt.Title : Owner != Child) {
                continue;
            }
            Main = W;
            std::printf("title=%s\nmap_ms=%.1f\nmap_clock_ms=%.3f\n", Watch.Title(W).c_str(),
                        MappedAt - Start, MappedAt);
            break;
        }
        Pending.clear();
    }
    std::printf("dialogs=%d\n", Dialogs);
    if (Main == 0) {
        std::printf("mapped=0\n");
        if (!Exited) {
            kill(Child, SIGKILL);
            Reap(Child, ExitState, Usage, true);
        }
        std::printf("exit=%d\n",
                    WIFEXITED(ExitState) ? WEXITSTATUS(ExitState) : 128 + WTERMSIG(ExitState));
        return 1;
    }
    std::printf("mapped=1\n");
    std::fflush(stdout);

    const double MappedAt = NowMs();
    if (Opt.Paint) {
        XWindowAttributes Attributes{};
        XGetWindowAttributes(X, Main, &Attributes);
        PaintWatch& Paint = Paints[Main];
        while (!Paint.Covered(Attributes.width, Attributes.height) && NowMs() < Deadline &&
               !(Exited = Reap(Child, ExitState, Usage, false))) {
            XEvent Event{};
            if (NextEvent(X, Event, std::min(Deadline, NowMs() + ExitCheckMs))) {
                PaintReported(Event);
            }
        }
        std::printf("first_paint_ms=%.1f\n", Paint.FirstMs < 0 ? -1.0 : Paint.FirstMs - Start);
        if (Paint.AllMs < 0) {
            std::printf("painted=0\n");
        } else {
            std::printf("painted_ms=%.1f\npainted_clock_ms=%.3f\n", Paint.AllMs - Start,
                        Paint.AllMs);
        }
        std::fflush(stdout);
    }
    // The settle counts from the map, also where the paint was waited for.
    const double Waited = NowMs() - MappedAt;
    if (Waited < Opt.SettleMs) {
        usleep(static_cast<useconds_t>((Opt.SettleMs - Waited) * 1000));
    }
    const std::string ProcStatus = "\n" + ReadFile("/proc/" + std::to_string(Child) + "/status");
    // Private memory: the pages no other process shares, what the program adds on a
    // desktop where its libraries are loaded already.
    const std::string Rollup = "\n" + ReadFile("/proc/" + std::to_string(Child) + "/smaps_rollup");
    // Private_Dirty apart too: dirty pages are what the system must keep or swap, where
    // clean ones it can drop and read again.
    std::printf("hwm_kb=%ld\nrss_kb=%ld\nprivate_kb=%ld\nprivate_dirty_kb=%ld\npss_kb=%ld\n",
                StatusField(ProcStatus, "VmHWM"), StatusField(ProcStatus, "VmRSS"),
                StatusField(Rollup, "Private_Clean") + StatusField(Rollup, "Private_Dirty"),
                StatusField(Rollup, "Private_Dirty"), StatusField(Rollup, "Pss"));
    // The program's child processes at that moment (a fetch helper holding its connection),
    // their memory apart from the program's own.
    long Children = 0, ChildrenPrivate = 0, ChildrenPss = 0;
    std::istringstream ChildList(ReadFile("/proc/" + std::to_string(Child) + "/task/" +
                                          std::to_string(Child) + "/children"));
    for (long ChildPid; ChildList >> ChildPid;) {
        const std::string Of =
            "\n" + ReadFile("/proc/" + std::to_string(ChildPid) + "/smaps_rollup");
        ++Children;
        ChildrenPrivate += StatusField(Of, "Private_Clean") + StatusField(Of, "Private_Dirty");
        ChildrenPss += StatusField(Of, "Pss");
    }
    std::printf("children=%ld\nchildren_private_kb=%ld\nchildren_pss_kb=%ld\n", Children,
                ChildrenPrivate, ChildrenPss);
    std::fflush(stdout);
    if (!Opt.SmapsFile.empty()) {
        std::ofstream(Opt.SmapsFile) << ReadFile("/proc/" + std::to_string(Child) + "/smaps");
    }

    if (Opt.IdleSeconds > 0) {
        const auto Before = Costs(Child);
        sleep(static_cast<unsigned>(Opt.IdleSeconds));
        PrintIdle(Before, Costs(Child), Opt.IdleSeconds);
    }

    bool Clean = true;
    if (Opt.Close) {
        Watch.RequestClose(Main);
        const double ExitDeadline = NowMs() + Opt.TimeoutSeconds * 1000;
        while (!(Exited = Reap(Child, ExitState, Usage, false)) && NowMs() < ExitDeadline) {
            XEvent Event{};
            NextEvent(X, Event, NowMs() + ExitCheckMs);
        }
        Clean = Exited && WIFEXITED(ExitState) && WEXITSTATUS(ExitState) == 0;
    }
    if (!Exited) {
        kill(Child, SIGTERM);
        Reap(Child, ExitState, Usage, true);
    }
    std::printf("exit=%d\nmaxrss_kb=%ld\ncpu_ms=%.1f\n",
                WIFEXITED(ExitState) ? WEXITSTATUS(ExitState) : 128 + WTERMSIG(ExitState),
                Usage.ru_maxrss,
                (Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) * 1000.0 +
                    (Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1000.0);
    XCloseDisplay(X);
    return Clean ? 0 : 1;
}
