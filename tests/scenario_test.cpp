// Runs the real rovandel process against the scripted session API and
// compares all it writes, byte for byte, and its exit status.  The same
// table runs for every build: the environment names the program, how to
// launch it, and what puts the scripted session API in place.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "child.h"

namespace {

const std::string REMOTE = "WTS_TEST_STATION=name:RDP-Tcp#0";
const std::string CONSOLE_NOTICE =
    "\r\n*** This test cannot be run on the Console WinStation.\r\n"
    "*** Log in with a Terminal RDP Client and run the test again.\r\n";
const std::string UNDETERMINED = "*** Cannot determine if running on Console; not running test.\r\n";

std::string Setting(const char *name)
{
    const char *value = getenv(name);
    return value ? value : "";
}

bool OnWine()
{
    return Setting("ROVANDEL_TARGET") == "wine";
}

// A build of another architecture, its programs run by an emulator
// (qemu-user), the launcher.
bool Emulated()
{
    return Setting("ROVANDEL_TARGET") == "emulated";
}

// The usage text: the fixture's, whose credits line names no web address,
// or, for a build given the project's address, that line with it.
std::string Usage()
{
    std::string usage = ReadFile(Setting("ROVANDEL_FIXTURES") + "/usage.txt");
    const std::string credits = "The ROVANDEL project, International\r\n";
    size_t at = usage.find(credits);
    if (!Setting("ROVANDEL_HOMEPAGE").empty() && at != std::string::npos)
        usage.insert(at + credits.size() - 2, ", " + Setting("ROVANDEL_HOMEPAGE"));
    return usage;
}

// The command that runs a program of the build under test: its launcher
// (Wine, or nothing), the program, and the arguments.
std::vector<std::string> Command(const std::string &program, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = SplitList(getenv("ROVANDEL_LAUNCHER"));
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The environment that puts the scripted session API in place, with the
// scenario's variables.
std::vector<std::string> ScenarioEnvironment(const std::vector<std::string> &scenario)
{
    std::vector<std::string> env = SplitList(getenv("ROVANDEL_ENV"));
    env.insert(env.end(), scenario.begin(), scenario.end());
    return env;
}

// Runs a program of the build under test with the given arguments.
Outcome RunTarget(const std::string &program, const std::vector<std::string> &args,
                  const std::vector<std::string> &scenario, Stdout mode = Stdout::Captured,
                  OtherStreams others = OtherStreams::Open)
{
    std::vector<std::string> argv = Command(program, args);
    return RunProcess(argv[0], argv, ScenarioEnvironment(scenario), mode, others);
}

Outcome RunRovandel(const std::vector<std::string> &args, const std::vector<std::string> &scenario,
                    Stdout mode = Stdout::Captured, OtherStreams others = OtherStreams::Open)
{
    return RunTarget(Setting("ROVANDEL_EXE"), args, scenario, mode, others);
}

struct Case {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> scenario;
    std::string out;
    int status;
};

void Check(const Case &c)
{
    SCOPED_TRACE(c.name);
    Outcome o = RunRovandel(c.args, c.scenario);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, "");
}

std::string Line(const std::string &address)
{
    return "WTSClientAddress: " + address + "\r\n";
}

TEST(Dispatch, ArgumentCountChoosesReportOrUsage)
{
    const std::string v4 = "WTS_TEST_ADDRESS=2:0000c0a8008d";
    const Case cases[] = {
        {"no argument", {}, {REMOTE, v4}, Line("192.168.0.141"), 0},
        {"empty argument", {""}, {REMOTE}, Usage(), 14},
        {"help switch", {"/?"}, {REMOTE}, Usage(), 14},
        {"blank argument", {" "}, {REMOTE}, Usage(), 14},
        {"several arguments", {"-h", "x", "y z"}, {REMOTE}, Usage(), 14},
    };
    for (const Case &c : cases)
        Check(c);
}

TEST(Dispatch, UsageTextHasEveryLineInPlace)
{
    // The fixture itself is checked here, so that a damaged fixture cannot
    // hide a damaged usage text: 32 CR LF lines, blank where expected.
    std::string usage = Usage();
    size_t lines = 0, pos = 0, next;
    std::vector<size_t> blank;
    while ((next = usage.find("\r\n", pos)) != std::string::npos) {
        if (next == pos)
            blank.push_back(lines + 1);
        lines++;
        pos = next + 2;
    }
    EXPECT_EQ(pos, usage.size());
    EXPECT_EQ(lines, 32u);
    EXPECT_EQ(blank, (std::vector<size_t>{4, 7, 9, 12, 14, 17, 19, 23, 29}));
    EXPECT_EQ(usage.find('\n'), usage.find("\r\n") + 1);
    EXPECT_NE(usage.find("ARISING OUT OF \r\nTHIS PRODUCT.\r\n"), std::string::npos);
    // The credits line names the maker, the country and no address but
    // the project's own, when it has one; the SDK's line its vendor's page.
    const std::string homepage = Setting("ROVANDEL_HOMEPAGE");
    EXPECT_NE(usage.find("\r\nThe ROVANDEL project, International" +
                         (homepage.empty() ? "" : ", " + homepage) + "\r\n\r\nThankyou to the "
                         "WINDOWS SDK available from "
                         "https://developer.microsoft.com/windows/downloads/windows-sdk/\r\n"),
              std::string::npos);
}

// Runs rovandel from a raw command line, split by the platform's own
// runtime: under Wine by the launcher beside rovandel.exe, natively by the
// shell (there the empty command line is an empty argument vector; an
// emulator gives the program its own name at least).
Outcome RunCommandLine(const std::string &line, const std::vector<std::string> &scenario)
{
    if (OnWine())
        return RunTarget(Setting("ROVANDEL_LAUNCH"), {line}, scenario);
    std::vector<std::string> env = ScenarioEnvironment(scenario);
    if (line.empty() && Emulated())
        return RunRovandel({}, scenario);
    if (line.empty())
        return RunProcess(Setting("ROVANDEL_EXE"), {}, env);
    std::string program;
    for (const std::string &word : Command(Setting("ROVANDEL_EXE"), {}))
        program += (program.empty() ? "'" : " '") + word + "'";
    std::string command = line;
    command.replace(0, command.find(' '), program);
    return RunProcess("/bin/sh", {"sh", "-c", command}, env);
}

TEST(Dispatch, CommandLineIsSplitByTheRuntime)
{
    const std::vector<std::string> scenario = {REMOTE, "WTS_TEST_ADDRESS=2:00000a000001"};
    struct {
        const char *line;
        std::string out;
        int status;
    } cases[] = {
        {"", Line("10.0.0.1"), 0},
        {"rovandel.exe", Line("10.0.0.1"), 0},
        {"rovandel.exe  \t ", Line("10.0.0.1"), 0},
        {"rovandel.exe \"\"", Usage(), 14},
        {"rovandel.exe  /?  ", Usage(), 14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("command line [") + c.line + "]");
        Outcome o = RunCommandLine(c.line, scenario);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, "");
    }
}

// The environment of a variable the emulated program alone is to see: the
// emulator's own loader must not read the emulated program's libraries.
std::string ForTheProgram(const std::string &variable)
{
    return (Emulated() ? "QEMU_SET_ENV=" : "") + variable;
}

// A session library preloaded replaces the shipped one, as a replaced DLL
// would: the program run is the one beside the shipped library.
TEST(Dispatch, PreloadedSessionApiReplacesTheShippedOne)
{
    if (Setting("ROVANDEL_PRELOAD").empty())
        GTEST_SKIP() << "no library to preload was named";
    std::vector<std::string> env = SplitList(getenv("ROVANDEL_PLAIN_ENV"));
    env.insert(env.end(), {ForTheProgram("LD_PRELOAD=" + Setting("ROVANDEL_PRELOAD")), REMOTE,
                           "WTS_TEST_ADDRESS=2:0000c0a8008d"});
    std::vector<std::string> argv = Command(Setting("ROVANDEL_PLAIN_EXE"), {});
    Outcome o = RunProcess(argv[0], argv, env);
    EXPECT_EQ(o.out, Line("192.168.0.141"));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
}

TEST(Guard, ConsoleAndUnknownSessionsStopTheRun)
{
    // No address is scripted: a report that ran anyway shows on stderr.
    const std::string failed = "*** WTSQuerySessionInformation failed, error ";
    const Case cases[] = {
        {"console", {}, {"WTS_TEST_STATION=name:"}, CONSOLE_NOTICE, 1},
        {"console, argument", {"/?"}, {"WTS_TEST_STATION=name:"}, CONSOLE_NOTICE, 1},
        {"access denied", {}, {"WTS_TEST_STATION=fail:5"}, failed + "5\r\n" + UNDETERMINED, 1},
        {"access denied, argument", {"x"}, {"WTS_TEST_STATION=fail:5"},
         failed + "5\r\n" + UNDETERMINED, 1},
        {"high bit set", {}, {"WTS_TEST_STATION=fail:2147942405"},
         failed + "2147942405\r\n" + UNDETERMINED, 1},
        {"all bits set", {}, {"WTS_TEST_STATION=fail:4294967295"},
         failed + "4294967295\r\n" + UNDETERMINED, 1},
        {"not implemented", {}, {"WTS_TEST_STATION=fail:120"},
         failed + "120\r\n" + UNDETERMINED, 1},
    };
    for (const Case &c : cases)
        Check(c);
}

TEST(Guard, ConsoleStationsByName)
{
    // The console's station is named "Console", session 0's "Services";
    // the case of their letters does not matter.
    for (const char *name : {"Console", "CONSOLE", "console", "Services", "sErViCeS"}) {
        const std::string station = std::string("WTS_TEST_STATION=name:") + name;
        const Case cases[] = {
            {name, {}, {station}, CONSOLE_NOTICE, 1},
            {name, {"/?"}, {station}, CONSOLE_NOTICE, 1},
        };
        for (const Case &c : cases)
            Check(c);
    }
}

TEST(Guard, AnyOtherNamedStationIsRemote)
{
    const std::string v4 = "WTS_TEST_ADDRESS=2:00000a000001";
    for (const char *name : {"RDP-Tcp#0", "ICA-tcp#3", "C", "x", "Consoles", "Consol",
                             "Service", "Console ", "pts/0"}) {
        const std::string station = std::string("WTS_TEST_STATION=name:") + name;
        const Case cases[] = {
            {name, {}, {station, v4}, Line("10.0.0.1"), 0},
            {name, {"x"}, {station}, Usage(), 14},
        };
        for (const Case &c : cases)
            Check(c);
    }
}

TEST(Report, EachFamilyHasItsForm)
{
    const Case cases[] = {
        {"IPv4", {}, {REMOTE, "WTS_TEST_ADDRESS=2:0000c0a8008d"}, Line("192.168.0.141"), 0},
        {"IPv4 unpadded", {}, {REMOTE, "WTS_TEST_ADDRESS=2:00000a000001"}, Line("10.0.0.1"), 0},
        {"IPv4 reads bytes 2-5 only", {},
         {REMOTE, "WTS_TEST_ADDRESS=2:ffff0a000001ffffffffffffffffffffffffffff"},
         Line("10.0.0.1"), 0},
        {"IPv4 extremes", {}, {REMOTE, "WTS_TEST_ADDRESS=2:0000ff0000ff"},
         Line("255.0.0.255"), 0},
        {"IPX", {}, {REMOTE, "WTS_TEST_ADDRESS=6:0000002a00a0c9123456"},
         Line("0000002a:00a0c9123456"), 0},
        {"IPX zero", {}, {REMOTE, "WTS_TEST_ADDRESS=6:"}, Line("00000000:000000000000"), 0},
        {"IPX reads bytes 0-9 only", {},
         {REMOTE, "WTS_TEST_ADDRESS=6:ABCDEF0102030405FE0fffffffffffffffffffff"},
         Line("abcdef01:02030405fe0f"), 0},
        {"text", {}, {REMOTE, "WTS_TEST_ADDRESS=0:610062006300"}, Line("abc"), 0},
        {"empty text", {}, {REMOTE, "WTS_TEST_ADDRESS=0:00006100"}, Line(""), 0},
        {"text of ten units", {},
         {REMOTE, "WTS_TEST_ADDRESS=0:3000310032003300340035003600370038003900"},
         Line("0123456789"), 0},
        {"text with units 128-255", {}, {REMOTE, "WTS_TEST_ADDRESS=0:e900ff008000"},
         Line("\xe9\xff\x80"), 0},
        {"text with a unit above 255", {}, {REMOTE, "WTS_TEST_ADDRESS=0:61006200000163000000"},
         Line("ab"), 0},
        {"text with a line feed", {}, {REMOTE, "WTS_TEST_ADDRESS=0:61000a006200"},
         Line("a\r\nb"), 0},
        {"IPv6", {}, {REMOTE, "WTS_TEST_ADDRESS=23:000020010db8000000000000000000000001"},
         Line(""), 0},
        {"IPX numbered elsewhere", {}, {REMOTE, "WTS_TEST_ADDRESS=4:0000c0a8008d"}, Line(""), 0},
        {"largest family", {}, {REMOTE, "WTS_TEST_ADDRESS=4294967295:0000c0a8008d"},
         Line(""), 0},
    };
    for (const Case &c : cases)
        Check(c);
}

TEST(Report, FailedQueryIsOneLineAndDone)
{
    const Case cases[] = {
        {"not found", {}, {REMOTE, "WTS_TEST_ADDRESS=fail:7022"},
         "*** WTSQuerySessionInformation failed, error 7022\r\n", 0},
        {"high bit set", {}, {REMOTE, "WTS_TEST_ADDRESS=fail:3221225506"},
         "*** WTSQuerySessionInformation failed, error 3221225506\r\n", 0},
    };
    for (const Case &c : cases)
        Check(c);
}

TEST(OutputFaults, LostOutputIsStatusTwo)
{
    struct Fault {
        const char *name;
        std::vector<std::string> args, scenario;
        int status;
    } faults[] = {
        {"report", {}, {REMOTE, "WTS_TEST_ADDRESS=2:0000c0a8008d"}, 2},
        {"failed address query", {}, {REMOTE, "WTS_TEST_ADDRESS=fail:5"}, 2},
        {"usage", {"x"}, {REMOTE}, 2},
        {"console keeps its status", {}, {"WTS_TEST_STATION=name:"}, 1},
        {"failed guard keeps its status", {"x"}, {"WTS_TEST_STATION=fail:5"}, 1},
    };
    const struct {
        Stdout mode;
        const char *name;
    } modes[] = {
        {Stdout::Full, "full device"},
        {Stdout::Closed, "closed"},
        {Stdout::BrokenPipe, "reader gone"},
    };
    for (const Fault &f : faults) {
        for (const auto &m : modes) {
            SCOPED_TRACE(std::string(f.name) + ", " + m.name);
            Outcome o = RunRovandel(f.args, f.scenario, m.mode);
            EXPECT_EQ(o.status, f.status);
            EXPECT_EQ(o.err, "");
        }
    }
}

TEST(OutputFaults, ClosedInputAndErrorChangeNothing)
{
    const Case cases[] = {
        {"report", {}, {REMOTE, "WTS_TEST_ADDRESS=2:0000c0a8008d"}, Line("192.168.0.141"), 0},
        {"usage", {"x"}, {REMOTE}, Usage(), 14},
        {"console", {}, {"WTS_TEST_STATION=name:"}, CONSOLE_NOTICE, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = RunRovandel(c.args, c.scenario, Stdout::Captured, OtherStreams::Closed);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.status, c.status);
    }
}

// The scripted session API itself: each misuse is reported.
TEST(ScriptedSessionApi, ReportsMisuse)
{
    const std::string nl = OnWine() ? "\r\n" : "\n";
    const std::string both[] = {"WTS_TEST_STATION=name:RDP-Tcp#0", "WTS_TEST_ADDRESS=fail:5"};
    struct {
        const char *how;
        std::string err;
    } cases[] = {
        {"twice", "wts-double: buffer released twice, class WTSWinStationName" + nl},
        {"never-released", "wts-double: buffer never released, class WTSWinStationName" + nl},
        {"after-failure", "wts-double: buffer released that was never handed out 0" + nl},
        {"server", "wts-double: unexpected server handle 1" + nl},
        {"session", "wts-double: unexpected session 7" + nl},
        {"class", "wts-double: unexpected class 3" + nl},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        Outcome o = RunTarget(Setting("ROVANDEL_MISUSE"), {c.how},
                              std::vector<std::string>(both, both + 2));
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.status, 0);
    }
}

TEST(ScriptedSessionApi, ProperUseIsSilent)
{
    Outcome o = RunTarget(Setting("ROVANDEL_MISUSE"), {"proper"},
                          {"WTS_TEST_STATION=name:RDP-Tcp#0", "WTS_TEST_ADDRESS=2:"});
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
}

// Whether text is the query-failure line, with any error number, and then
// rest.
bool FailureThen(const std::string &text, const std::string &rest)
{
    const std::string head = "*** WTSQuerySessionInformation failed, error ";
    if (text.compare(0, head.size(), head) != 0)
        return false;
    size_t i = head.size();
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        i++;
    return i > head.size() && text.compare(i, std::string::npos, "\r\n" + rest) == 0;
}

// Whether an outcome is one of the tool's well-formed answers: the address
// line or the failure line (status 0), the console notice or the failure
// lines (status 1), nothing on standard error.
::testing::AssertionResult WellFormed(const Outcome &o)
{
    const std::string label = "WTSClientAddress: ";
    bool reported = o.out.compare(0, label.size(), label) == 0 &&
                    o.out.find('\n') == o.out.size() - 1 && o.out.find("\r\n") == o.out.size() - 2;
    if (((o.status == 1 && (o.out == CONSOLE_NOTICE || FailureThen(o.out, UNDETERMINED))) ||
         (o.status == 0 && (reported || FailureThen(o.out, "")))) &&
        o.err.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "status " << o.status << ", output [" << o.out
                                         << "], errors [" << o.err << "]";
}

// The program bound to the platform's own session API (on POSIX, the
// shipped libwtsapi32.so; under Wine, Wine's): whatever that answers, the
// output is one of the tool's well-formed answers.
TEST(PlatformSessionApi, AnswerIsWellFormed)
{
    if (Setting("ROVANDEL_PLAIN_EXE").empty())
        GTEST_SKIP() << "no program bound to the platform's session API was named";
    std::vector<std::string> argv = Command(Setting("ROVANDEL_PLAIN_EXE"), {});
    Outcome o = RunProcess(argv[0], argv, SplitList(getenv("ROVANDEL_PLAIN_ENV")));
    EXPECT_TRUE(WellFormed(o));
}

// The program names its libraries by their paths: a folder holding the
// scripted session library, first in the library search path, changes
// nothing, and the shipped library answers (never with an IPX address,
// which the scripted one is told to give).
TEST(PlatformSessionApi, LibrarySearchPathReplacesNothing)
{
    if (Setting("ROVANDEL_SEARCH_PATH").empty())
        GTEST_SKIP() << "no folder of a scripted session library was named";
    std::vector<std::string> env = SplitList(getenv("ROVANDEL_PLAIN_ENV"));
    env.insert(env.end(), {ForTheProgram("LD_LIBRARY_PATH=" + Setting("ROVANDEL_SEARCH_PATH")),
                           REMOTE, "WTS_TEST_ADDRESS=6:0000002a00a0c9123456"});
    std::vector<std::string> argv = Command(Setting("ROVANDEL_PLAIN_EXE"), {});
    Outcome o = RunProcess(argv[0], argv, env);
    EXPECT_NE(o.out, Line("0000002a:00a0c9123456"));
    EXPECT_TRUE(WellFormed(o));
}

} // namespace

// Arguments NAME=value configure the run: ROVANDEL_EXE, ROVANDEL_MISUSE,
// ROVANDEL_LAUNCHER and ROVANDEL_ENV (lists split at "|"),
// ROVANDEL_FIXTURES, ROVANDEL_TARGET ("wine" under Wine, "emulated" for
// another architecture's build under its emulator), ROVANDEL_LAUNCH
// (the command-line launcher under Wine), and
// ROVANDEL_PLAIN_EXE with ROVANDEL_PLAIN_ENV for the program as shipped,
// ROVANDEL_PRELOAD, a scripted session library to preload into the
// program as shipped, ROVANDEL_SEARCH_PATH, a folder holding one, put
// first in its library search path, and ROVANDEL_HOMEPAGE, the web address the build was given, if any.
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        size_t eq = arg.find('=');
        if (eq == std::string::npos) {
            fprintf(stderr, "scenario_test: unknown argument %s\n", argv[i]);
            return 2;
        }
        setenv(arg.substr(0, eq).c_str(), arg.substr(eq + 1).c_str(), 1);
    }
    return RUN_ALL_TESTS();
}
