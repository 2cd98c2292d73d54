// The settings file against what a bench machine can put in its place:
// devices, FIFOs, huge or foreign-encoded files, read-only and unreadable
// files, links, a folder that takes no new file, and a second instance of the
// program writing at the same time. Special files, links, folder permissions
// and a second instance (a forked copy of the test) are POSIX-only; what a
// file holds is tested on Windows too.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "link/cls_comm_port.h"
#include "settings/ini_text.h"
#include "settings/program_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_io.h"
#include "support/program_rig.h"

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Port 3 differs from the default 1 used in the reads below, so a 3 proves that the file was read.
// [Ports] follows without a blank line, which shows that a new key of [Setting] is put in front of
// it.
constexpr char Classic[] = "[Setting]\r\nCommPort=3\r\n[Ports]\r\nCOM1=/dev/ttyUSB0\r\n";

void WriteFile(const std::string& path, const std::string& content) {
    // Binary mode, so that CR and LF reach the disk as given on Windows too.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return;
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
}

// What is at a path, without reading anything that is not a regular file
// (and no more than the first few megabytes of one).
struct Snapshot {
    // The starting values describe a path with nothing there, so that a missing file can be
    // compared as well.
    fs::file_type type = fs::file_type::none;
    std::string link;
    std::string bytes;
    fs::perms perms = fs::perms::none;
#ifndef _WIN32
    // Tells a new file moved over the old one from a file rewritten in place. SameContent leaves
    // it out; tests that care compare it themselves.
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
#else
    std::uintmax_t size = 0;
    fs::file_time_type modified{};
#endif

    // The time of the last change counts too, so a rewrite with the very same bytes does not pass
    // as untouched.
    bool SameContent(const Snapshot& other) const {
#ifndef _WIN32
        const bool sameTime =
            modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
#else
        const bool sameTime = modified == other.modified;
#endif
        return type == other.type && link == other.link && bytes == other.bytes && perms == other.perms &&
               size == other.size && sameTime;
    }
};

Snapshot Take(const std::string& path) {
    Snapshot s;
    std::error_code error;
    // Looks at the link itself and not at its target, as lstat does below. A link to /dev/zero is
    // therefore recorded as a link and never opened.
    const auto status = fs::symlink_status(path, error);
    s.type = status.type();
    s.perms = status.permissions();
    if (s.type == fs::file_type::symlink)
        s.link = fs::read_symlink(path, error).string();
#ifndef _WIN32
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        s.inode = info.st_ino;
        s.size = info.st_size;
        s.modified = info.st_mtim;
    }
#else
    if (s.type == fs::file_type::regular) {
        s.size = fs::file_size(path, error);
        s.modified = fs::last_write_time(path, error);
    }
#endif
    // Opening a FIFO for reading would block until a writer came, so nothing but a regular file is
    // opened here.
    if (s.type == fs::file_type::regular) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        // Four megabytes at most (4 << 20), even for the file of 300 megabytes. Its size and time,
        // recorded in full, cover the rest.
        std::string buffer(std::size_t{4} << 20, '\0');
        if (file != nullptr) {
            // Cut to what was really read, so that a short file does not compare with trailing
            // zeros.
            buffer.resize(std::fread(buffer.data(), 1, buffer.size(), file));
            std::fclose(file);
            s.bytes = buffer;
        }
    }
    return s;
}

// Names in the folder: a write leaves no temporary file behind.
std::set<std::string> Names(const std::string& folder) {
    // A set, since a directory lists its entries in no fixed order.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

#ifndef _WIN32
// A forked copy of this test running `body`; its result comes back through a
// pipe, waited for with a deadline. Run as root, the child first becomes the
// unprivileged user "nobody" when asked to, so that file permissions bind it.
class Child {
public:
    // If the pipe or the fork fails, m_pid stays at or below 0, and Result then returns nothing
    // instead of waiting.
    Child(const std::function<int()>& body, bool unprivileged) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            // Reported when the change of user fails. The body is not run then, since root would
            // pass permission checks that the test expects to bind. No body here returns 100
            // itself.
            int result = 100;
            // The group goes first: once the user id is given up, the process may no longer change
            // its group.
            if (!unprivileged || geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0))
                result = body();
            // One byte goes through the pipe, so a body's result must lie between 0 and 255.
            const auto byte = static_cast<unsigned char>(result);
            const ssize_t ignored = write(fds[1], &byte, 1);
            static_cast<void>(ignored);
            // Ends the copy at once, without destructors or exit handlers. A normal return would
            // go on running the parent's tests and remove the temporary folder the parent still
            // uses.
            _exit(0);
        }
        // The parent must not keep the writing end open: only then does a child that dies without
        // a result show as the end of the pipe and not as a wait for the full deadline.
        close(fds[1]);
        m_pipe = fds[0];
    }
    ~Child() {
        // The test for a positive id is essential: kill with -1 would signal every process it may
        // reach, and 0 the test's own process group.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            // Collects the killed child, so that no zombie is left behind.
            waitpid(m_pid, nullptr, 0);
        }
        if (m_pipe >= 0)
            close(m_pipe);
    }
    // A copy would kill the same process and close the same descriptor a second time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The body's result, or nothing when it did not end within timeoutMs.
    std::optional<int> Result(int timeoutMs) {
        if (m_pid <= 0 || m_pipe < 0)
            return std::nullopt;
        // The pipe becomes ready for a byte and also when the child is gone. In the second case
        // the read below gets 0 bytes, and the result is nothing.
        pollfd ready{m_pipe, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) != 1)
            return std::nullopt;
        unsigned char byte = 0;
        if (read(m_pipe, &byte, 1) != 1)
            return std::nullopt;
        // Does not hold up the test: the child exits right after writing its byte.
        waitpid(m_pid, nullptr, 0);
        // The child has been collected and its id may be given to another process, so the
        // destructor must not signal it. A second call of Result returns nothing.
        m_pid = 0;
        return byte;
    }

private:
    pid_t m_pid = -1;
    int m_pipe = -1;
};

// Only an upper bound against a hang; Result returns as soon as the byte arrives.
constexpr int ChildTimeoutMs = 60000;
#endif

class SettingsInputTest : public testing::Test {
protected:
    // The path of the file; its content comes from Read.
    std::string Ini() const { return folder.File("DVK3E.INI"); }
    void Write(const std::string& content) const { folder.Write("DVK3E.INI", content); }
    std::string Read() const { return folder.Read("DVK3E.INI"); }

    TempFolder folder;
};

// ---- What the reader takes ----

struct InputCase {
    const char* name;
    // Called with the path while nothing is there yet. It may create anything at that path, or
    // leave it empty.
    std::function<void(const std::string& path)> make;
    SettingsFault fault;
    std::int64_t commPort; // read with default 1
    bool written;          // a write goes through
};

class SettingsInputs : public SettingsInputTest, public testing::WithParamInterface<InputCase> {};

// A file of exactly `size` bytes: `head`, comment lines in a section of their
// own, then `tail`.
std::string LargeFile(std::size_t size, const std::string& head, const std::string& tail) {
    // The filler has its own section, so the tail has to open a section of its own if it holds
    // keys. The size must leave room for the head, this header, one line end and the tail, since
    // the subtractions below are unsigned.
    std::string text = head + "[Filler]\r\n";
    const std::string filler = "; " + std::string(98, 'x') + "\r\n";
    // A full filler line is 102 bytes. One is added only while 2 bytes stay free after it, so the
    // last line always has room for its CRLF.
    while (text.size() + filler.size() + 2 <= size - tail.size())
        text += filler;
    // Fills the remaining gap exactly: with 50 bytes left it writes 48 semicolons and CRLF. The
    // semicolons make it a comment, so it can never be taken for a key.
    text += std::string(size - tail.size() - text.size() - 2, ';') + "\r\n";
    return text + tail;
}

// Stands at the front of the large files, so its port number lies within the part that is read,
// however long the file is.
constexpr char Head[] = "[Setting]\r\nCommPort=3\r\n";

// One sequence for all inputs: read, try to write, then compare both the disk and the object's
// memory with what the case allows. What could be read is still used when writing is refused.
TEST_P(SettingsInputs, ReadBoundedAndWrittenOnlyWhenItIsOurs) {
    const InputCase& c = GetParam();
    c.make(Ini());
    // Taken before the first SettingsFile exists, so that even opening and reading the path would
    // show if it changed something.
    const Snapshot before = Take(Ini());

    SettingsFile file(Ini());
    EXPECT_EQ(file.Fault(), c.fault);
    EXPECT_EQ(file.ReadInt("Setting", "CommPort", 1), c.commPort);

    EXPECT_EQ(file.WriteString("Setting", "BaudRate", "4800"), c.written);
    if (c.written) {
        // A new object reads from the disk, while the last check of this branch asks the object
        // that wrote. Both must know the new value.
        const SettingsFile again(Ini());
        EXPECT_EQ(again.ReadInt("Setting", "BaudRate", 9600), 4800);
        EXPECT_EQ(again.ReadInt("Setting", "CommPort", 1), c.commPort);
        EXPECT_EQ(file.ReadInt("Setting", "BaudRate", 9600), 4800);
    } else {
        EXPECT_TRUE(Take(Ini()).SameContent(before));
        // A refused write must not stay in memory either, or the program would go on with a value
        // the file does not hold.
        EXPECT_EQ(file.ReadInt("Setting", "BaudRate", 9600), 9600);
    }
    // Holds for each outcome: a write cleans up its temporary file, a refused one leaves none, and
    // a missing file has been created under its own name.
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"DVK3E.INI"});
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SettingsInputs,
    testing::Values(InputCase{"Missing", [](const std::string&) {}, SettingsFault::None, 1, true},
                    InputCase{"Regular", [](const std::string& path) { WriteFile(path, Classic); },
                              SettingsFault::None, 3, true},
                    InputCase{"Folder", [](const std::string& path) { fs::create_directory(path); },
                              SettingsFault::Unreadable, 1, false},
                    InputCase{"ExactlyTheLimit",
                              [](const std::string& path) {
                                  // MaxBytes itself is still allowed; the next case, one byte
                                  // longer, is the first to be refused.
                                  WriteFile(path, LargeFile(SettingsFile::MaxBytes, Head, ""));
                              },
                              SettingsFault::None, 3, true},
                    InputCase{"OneByteOverTheLimit",
                              [](const std::string& path) {
                                  // The port number is read all the same, as it stands in front.
                                  // The write is refused because it would have only part of the
                                  // file to write back.
                                  WriteFile(path, LargeFile(SettingsFile::MaxBytes + 1, Head, ""));
                              },
                              SettingsFault::TooLarge, 3, false},
                    InputCase{"HundredsOfMegabytesCostOneMegabyte",
                              [](const std::string& path) {
                                  WriteFile(path, "[Setting]\r\nCommPort=3\r\n");
                                  // Extends the file with zero bytes without writing them out
                                  // here, so the case is quick to set up.
                                  fs::resize_file(path, std::uintmax_t{300} << 20);
                              },
                              SettingsFault::TooLarge, 3, false},
                    InputCase{"Garbage",
                              [](const std::string& path) {
                                  // 37 is odd, so i * 37 runs through all 256 byte values before
                                  // it repeats, NUL and line ends among them. No [Setting] section
                                  // comes out of that, hence the default 1, yet it is a regular
                                  // file and a write goes through.
                                  std::string junk(4096, '\0');
                                  for (std::size_t i = 0; i < junk.size(); ++i)
                                      junk[i] = static_cast<char>(i * 37);
                                  WriteFile(path, junk);
                              },
                              SettingsFault::None, 1, true},
                    InputCase{"ReadOnly",
                              [](const std::string& path) {
                                  WriteFile(path, Classic);
                                  // Everyone may read, so the fault comes from the missing write
                                  // permission alone.
                                  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read |
                                                            fs::perms::others_read);
                              },
                              SettingsFault::ReadOnly, 3, false}),
    [](const testing::TestParamInfo<InputCase>& p) { return std::string(p.param.name); });

#ifndef _WIN32
// Opening a FIFO can block without a writer, and reading /dev/zero never ends, so neither may be
// read like a file. The link is not what is refused here: links to regular files are followed, as
// SettingsLinks shows.
INSTANTIATE_TEST_SUITE_P(
    SpecialFiles, SettingsInputs,
    testing::Values(InputCase{"Fifo", [](const std::string& path) { mkfifo(path.c_str(), 0666); },
                              SettingsFault::Unreadable, 1, false},
                    InputCase{"LinkToDevZero",
                              [](const std::string& path) { fs::create_symlink("/dev/zero", path); },
                              SettingsFault::Unreadable, 1, false}),
    [](const testing::TestParamInfo<InputCase>& p) { return std::string(p.param.name); });
#endif

TEST_F(SettingsInputTest, APortsSectionPastTheLimitIsNotReadByAnyone) {
    // The large file takes up the limit to its last byte, so [Ports] begins just past it. The port
    // number in front is still found.
    Write(LargeFile(SettingsFile::MaxBytes, Head, "") + "[Ports]\r\nCOM1=/dev/late\r\n");
    const SettingsFile file(Ini());
    EXPECT_EQ(file.Fault(), SettingsFault::TooLarge);
    EXPECT_EQ(file.ReadInt("Setting", "CommPort", 1), 3);
    EXPECT_FALSE(file.ReadString("Ports", "COM1").has_value());
}

// In the first file the limit falls after five bytes of the last line, which are exactly "Key=1".
// Taking that would turn 12345 into 1 without any sign of it. In the second file 30 bytes are left
// and the line needs 11.
TEST_F(SettingsInputTest, ALineCutByTheLimitIsNotTaken) {
    // "Key=12345" straddles the limit: "Key=1" is not its value.
    Write(LargeFile(SettingsFile::MaxBytes - 5, "", "[Other]\r\n") + "Key=12345\r\n");
    EXPECT_FALSE(SettingsFile(Ini()).ReadString("Other", "Key").has_value());
    // Wholly inside, it is.
    Write(LargeFile(SettingsFile::MaxBytes - 30, "", "[Other]\r\n") + "Key=12345\r\n");
    EXPECT_EQ(SettingsFile(Ini()).ReadString("Other", "Key").value_or(""), "12345");
}

// ---- Encodings: read, and written back as they came ----

std::string Utf16(const std::u16string& text, bool bigEndian) {
    std::string bytes;
    // Works on single code units. A character beyond the first 65536 is already two of them in the
    // string, so it needs no handling of its own.
    for (const char16_t unit : text) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        // Only the order of the two bytes depends on the byte order. The mark U+FEFF goes the same
        // way and comes out as FF FE or FE FF.
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

struct EncodingCase {
    const char* name;
    // A std::string and not a C string, since UTF-16 text has a zero byte in every ASCII
    // character.
    std::string stored;
    std::string afterWrite; // with BaudRate=4800 written
};

class SettingsEncodings : public SettingsInputTest, public testing::WithParamInterface<EncodingCase> {};

// The comparison is on raw bytes, so the mark, the byte order, the line ends and the comment must
// all come back, with nothing added but the new key.
TEST_P(SettingsEncodings, ReadAndWrittenBackInTheirEncoding) {
    Write(GetParam().stored);
    SettingsFile file(Ini());
    EXPECT_EQ(file.Fault(), SettingsFault::None);
    EXPECT_EQ(file.ReadInt("Setting", "CommPort", 1), 3);
    EXPECT_TRUE(file.WriteString("Setting", "BaudRate", "4800"));
    EXPECT_EQ(Read(), GetParam().afterWrite);
}

// The first text holds a character that takes two UTF-16 units, and the second a device name
// outside ASCII behind the place of the insertion. The local code page has no mark and is not
// valid UTF-8, so it must pass through without any conversion.
INSTANTIATE_TEST_SUITE_P(
    Encodings, SettingsEncodings,
    testing::Values(
        EncodingCase{
            "Utf16LittleEndian", Utf16(u"\uFEFF; 设置 \U0001D11E\r\n[Setting]\r\nCommPort=3\r\n", false),
            Utf16(u"\uFEFF; 设置 \U0001D11E\r\n[Setting]\r\nCommPort=3\r\nBaudRate=4800\r\n", false)},
        EncodingCase{"Utf16BigEndianWithLf",
                     Utf16(u"\uFEFF[Setting]\nCommPort=3\n[Ports]\nCOM1=/dev/设备\n", true),
                     Utf16(u"\uFEFF[Setting]\nCommPort=3\nBaudRate=4800\n[Ports]\nCOM1=/dev/设备\n", true)},
        EncodingCase{"Utf8WithMark", "\xEF\xBB\xBF[Setting]\r\nCommPort=3\r\n",
                     "\xEF\xBB\xBF[Setting]\r\nCommPort=3\r\nBaudRate=4800\r\n"},
        // A local code page (GBK "设置") is bytes we keep as they are.
        EncodingCase{"CodePageBytes", "; \xC9\xE8\xD6\xC3\r\n[Setting]\r\nCommPort=3\r\n",
                     "; \xC9\xE8\xD6\xC3\r\n[Setting]\r\nCommPort=3\r\nBaudRate=4800\r\n"}),
    [](const testing::TestParamInfo<EncodingCase>& p) { return std::string(p.param.name); });

// Each broken place gives one replacement character, EF BF BD in UTF-8, and reading goes on with
// the next unit, so that "b" survives between them. The lengths are passed because these pieces
// contain zero bytes, at which a C string would end.
TEST(IniText, BrokenUtf16ReadsAsReplacementCharacters) {
    // A lone high surrogate, a lone low one, and an odd last byte.
    const std::string bytes = std::string("\xFF\xFE", 2) + Utf16(u"a", false) + std::string("\x00\xD8", 2) +
                              Utf16(u"b", false) + std::string("\x00\xDC", 2) + "c";
    const IniText text = DecodeIniText(bytes);
    ASSERT_EQ(text.lines.size(), 1U);
    // The literal is split before "b" because b is a hexadecimal digit and would be read as part
    // of the escape in front of it.
    EXPECT_EQ(text.lines[0], "a\xEF\xBF\xBD"
                             "b\xEF\xBF\xBD\xEF\xBF\xBD");
    // The writer needs to know this to avoid adding a line end that the file did not have.
    EXPECT_FALSE(text.endsWithNewline);
}

// Lines as read come back the same once written and read again, whatever the
// line ends. The first case is a fuzz target's reproducer: a stray CR before
// the end of a line in a file with LF line ends was kept at the first read and
// lost at the second.
class IniTextLines : public testing::TestWithParam<std::string> {};

// Compares two decoded texts and not the bytes: the first read may drop stray CRs, but from then
// on nothing may change. No line may keep a CR at its end, where it would merge with the line end
// on the next write.
TEST_P(IniTextLines, ComeBackTheSameOnceWritten) {
    const IniText first = DecodeIniText(GetParam());
    const IniText second = DecodeIniText(EncodeIniText(first));
    EXPECT_EQ(second.encoding, first.encoding);
    EXPECT_EQ(second.lines, first.lines);
    for (const std::string& line : first.lines)
        EXPECT_TRUE(line.empty() || line.back() != '\r') << line;
}

// The same stray CR is tried in front of LF, in front of CRLF and in UTF-16, since each line end
// is recognized in its own way.
INSTANTIATE_TEST_SUITE_P(LineEnds, IniTextLines,
                         testing::Values(std::string("\n\r\r"), std::string("[Setting]\nBaudRate=9600\r\r\n"),
                                         std::string("[Setting]\r\nBaudRate=9600\r\r\r\n"),
                                         Utf16(u"\uFEFF[Ports]\nCOM1=/dev/ttyUSB0\r\r\n", false)));

#ifndef _WIN32

// ---- Where and how a write lands ----

TEST_F(SettingsInputTest, AWriteReplacesTheFileWholeWithItsPermissions) {
    Write(Classic);
    // Group read without others is unlikely to be what a new file gets by itself, so equal
    // permissions afterwards mean that they were carried over.
    fs::permissions(Ini(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const Snapshot before = Take(Ini());
    SettingsFile file(Ini());
    ASSERT_TRUE(file.WriteString("Setting", "BaudRate", "4800"));
    const Snapshot after = Take(Ini());
    EXPECT_NE(after.inode, before.inode); // a new file moved over the old one
    EXPECT_EQ(after.perms, before.perms);
    EXPECT_EQ(after.bytes, "[Setting]\r\nCommPort=3\r\nBaudRate=4800\r\n[Ports]\r\nCOM1=/dev/ttyUSB0\r\n");
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"DVK3E.INI"});
}

struct LinkCase {
    const char* name;
    // Relative to the folder the link is in, as the system resolves it.
    const char* link;   // what DVK3E.INI points to
    const char* target; // that file, from the folder
    bool exists;
};

class SettingsLinks : public SettingsInputTest, public testing::WithParamInterface<LinkCase> {};

// The write must land in the target. Moving a new file over DVK3E.INI itself would replace the
// link and leave the target with its old values.
TEST_P(SettingsLinks, ALinkIsWrittenThroughAndStaysALink) {
    const LinkCase& c = GetParam();
    fs::create_directory(folder.File("real"));
    if (c.exists)
        folder.Write(c.target, Classic);
    fs::create_symlink(c.link, Ini());
    SettingsFile file(Ini());
    // A link to nothing reads like a missing file, with the default 1, and the write then creates
    // its target.
    EXPECT_EQ(file.ReadInt("Setting", "CommPort", 1), c.exists ? 3 : 1);
    ASSERT_TRUE(file.WriteString("Setting", "BaudRate", "4800"));
    EXPECT_TRUE(fs::is_symlink(Ini()));
    EXPECT_EQ(fs::read_symlink(Ini()).string(), c.link);
    // Asks the target by its own path, so the value cannot come from a file put in place of the
    // link.
    EXPECT_EQ(SettingsFile(folder.File(c.target)).ReadInt("Setting", "BaudRate", 9600), 4800);
    // The target's folder must be left without a temporary file too.
    EXPECT_EQ(Names(folder.File("real")), std::set<std::string>{fs::path(c.target).filename().string()});
}

INSTANTIATE_TEST_SUITE_P(Links, SettingsLinks,
                         testing::Values(LinkCase{"Relative", "real/target.ini", "real/target.ini", true},
                                         LinkCase{"ToALinkInAnotherFolder", "real/hop.ini", "real/hop.ini",
                                                  true},
                                         LinkCase{"Dangling", "real/new.ini", "real/new.ini", false}),
                         [](const testing::TestParamInfo<LinkCase>& p) { return std::string(p.param.name); });

TEST_F(SettingsInputTest, ALinkThroughTwoHopsReachesTheFile) {
    fs::create_directory(folder.File("real"));
    folder.Write("real/target.ini", Classic);
    // "target.ini" is meant from the folder real, where this link stands. Resolving it from the
    // folder of the first link would miss the file and create another one.
    fs::create_symlink("target.ini", folder.File("real/hop.ini"));
    fs::create_symlink("real/hop.ini", Ini());
    SettingsFile file(Ini());
    ASSERT_TRUE(file.WriteString("Setting", "BaudRate", "4800"));
    EXPECT_TRUE(fs::is_symlink(folder.File("real/hop.ini")));
    EXPECT_EQ(SettingsFile(folder.File("real/target.ini")).ReadInt("Setting", "BaudRate", 9600), 4800);
}

// Without the right to create a file in the folder, the usual replacement by a new file is
// impossible. The write then has to go into the existing file.
TEST_F(SettingsInputTest, AFolderThatTakesNoNewFileIsWrittenInPlace) {
    Write(Classic);
    // Read and write for everyone, so that the file itself does not stand in the way of the
    // unprivileged child.
    fs::permissions(Ini(), fs::perms::all &
                               ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    fs::permissions(folder.Path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    const Snapshot before = Take(Ini());
    const std::string path = Ini();
    // Runs as another user if the test is root, whom permissions would not stop. The results tell
    // the steps apart: 1 for a fault at reading, 2 for a failed write.
    Child child(
        [&path] {
            SettingsFile file(path);
            if (file.Fault() != SettingsFault::None)
                return 1;
            return file.WriteString("Setting", "BaudRate", "4800") ? 0 : 2;
        },
        true);
    const std::optional<int> result = child.Result(ChildTimeoutMs);
    // Given back before the ASSERT, which may leave the test early, so that the folder can be
    // emptied again.
    fs::permissions(folder.Path(), fs::perms::owner_all, fs::perm_options::add);
    ASSERT_EQ(result, 0);
    const Snapshot after = Take(Ini());
    // The same inode shows that the file was written in place, in contrast to the replacement
    // tested above.
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.bytes, "[Setting]\r\nCommPort=3\r\nBaudRate=4800\r\n[Ports]\r\nCOM1=/dev/ttyUSB0\r\n");
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"DVK3E.INI"});
}

TEST_F(SettingsInputTest, AFileThatCouldNotBeReadIsNeverOverwritten) {
    // Writable but not readable: the start would otherwise replace it with defaults.
    Write(Classic);
    // Write permission alone would let a careless save through, so the refusal must come from the
    // failed read.
    fs::permissions(Ini(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
    const Snapshot before = Take(Ini());
    const std::string path = Ini();
    Child child(
        [&path] {
            // Each result names the step that went wrong: 1 the fault, 2 a value other than the
            // default, 3 a write that was let through. 0 means that all three held.
            SettingsFile file(path);
            if (file.Fault() != SettingsFault::Unreadable)
                return 1;
            if (file.ReadInt("Setting", "CommPort", 1) != 1)
                return 2;
            return file.WriteString("Setting", "CommPort", "1") ? 3 : 0;
        },
        true);
    EXPECT_EQ(child.Result(ChildTimeoutMs), 0);
    EXPECT_TRUE(Take(Ini()).SameContent(before));
}

TEST_F(SettingsInputTest, AWriteWaitsForTheLockAndGivesUpWithoutChange) {
    Write(Classic);
    SettingsFile file(Ini());
    // Keeps the refused write short; the default wait is not needed to show it.
    file.SetLockWait(std::chrono::milliseconds(50));
    {
        // Another instance in the middle of its write.
        const auto other = SettingsIo::LockedFile::Open(Ini(), std::chrono::milliseconds(1000));
        ASSERT_TRUE(other);
        EXPECT_FALSE(file.WriteString("Setting", "BaudRate", "4800"));
        EXPECT_EQ(Read(), Classic);
        EXPECT_EQ(file.ReadInt("Setting", "BaudRate", 9600), 9600);
    }
    // The same object succeeds now, so a write that gave up leaves nothing behind that would block
    // the next one.
    EXPECT_TRUE(file.WriteString("Setting", "BaudRate", "4800"));
}

TEST_F(SettingsInputTest, SeveralKeysInOneWriteLandAsOneByOneWouldAndAllOrNone) {
    // Mixes one key that exists, CommPort, with two that do not, so both replacing and adding are
    // covered.
    const SettingsFile::KeyValues values{{"BaudRate", "4800"}, {"CommPort", "7"}, {"EchoCancel", "1"}};
    Write(Classic);
    {
        // Its result serves as the expected text, so the test does not repeat the rules on where
        // keys go.
        SettingsFile oneByOne(Ini());
        for (const auto& [key, value] : values)
            ASSERT_TRUE(oneByOne.WriteString("Setting", key, value));
    }
    const std::string expected = Read();
    Write(Classic);
    SettingsFile file(Ini());
    file.SetLockWait(std::chrono::milliseconds(50));
    {
        const auto other = SettingsIo::LockedFile::Open(Ini(), std::chrono::milliseconds(1000));
        ASSERT_TRUE(other);
        EXPECT_FALSE(file.WriteStrings("Setting", values));
        EXPECT_EQ(Read(), Classic);
        // Still the 3 from the file: none of the three values may have reached memory either.
        EXPECT_EQ(file.ReadInt("Setting", "CommPort", 1), 3);
    }
    ASSERT_TRUE(file.WriteStrings("Setting", values));
    EXPECT_EQ(Read(), expected);
    EXPECT_EQ(file.ReadInt("Setting", "CommPort", 1), 7);
    // Writing what the file already says leaves the file alone.
    const Snapshot before = Take(Ini());
    ASSERT_TRUE(file.WriteStrings("Setting", values));
    // An unchanged inode means that no new file was moved over the old one.
    EXPECT_EQ(Take(Ini()).inode, before.inode);
}

// Each instance must read the file again under the lock before it writes. Writing back an older
// copy would drop the keys the other one has added since.
TEST_F(SettingsInputTest, TwoInstancesWritingAtOnceKeepTheFileWhole) {
    Write(Classic);
    constexpr int Rounds = 150;
    const std::string path = Ini();
    // Serves as the starting signal: both children block on it, so that their writes overlap as
    // much as possible.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const auto instance = [&path, &go](const std::string& name) {
        // The name is captured by copy, as the parameter is gone by the time the returned function
        // runs. The path and the pipe outlive both children's bodies.
        return [&path, &go, name] {
            SettingsFile file(path);
            char start = 0;
            if (read(go[0], &start, 1) != 1)
                return 1;
            int failed = 0;
            for (int i = 0; i < Rounds; ++i) {
                // These keys go to a section of the instance's own, and the one below to a key
                // both share, so the two meet in different places and in the same line.
                failed += file.WriteString(name, "Key" + std::to_string(i), std::to_string(i * 7)) ? 0 : 1;
                failed += file.WriteString("Setting", "Last", name + std::to_string(i)) ? 0 : 1;
            }
            return failed == 0 ? 0 : 2;
        };
    };
    Child first(instance("First"), false);
    Child second(instance("Second"), false);
    // One byte for each child, since each reads exactly one.
    ASSERT_EQ(write(go[1], "ab", 2), 2);
    EXPECT_EQ(first.Result(ChildTimeoutMs), 0);
    EXPECT_EQ(second.Result(ChildTimeoutMs), 0);
    close(go[0]);
    close(go[1]);

    // Every line once: nothing lost, torn or written twice.
    std::multiset<std::string> expected = {"[Setting]", "CommPort=3", "[Ports]", "COM1=/dev/ttyUSB0",
                                           "",          "[First]",    "",        "[Second]"};
    // A multiset counts repeats, so a key written twice shows as well as one that is lost. The two
    // empty lines expected above are those in front of the two new sections.
    for (const std::string name : {"First", "Second"})
        for (int i = 0; i < Rounds; ++i)
            expected.insert("Key" + std::to_string(i) + "=" + std::to_string(i * 7));
    const IniText text = DecodeIniText(Read());
    std::multiset<std::string> lines(text.lines.begin(), text.lines.end());
    const SettingsFile file(Ini());
    const std::string last = file.ReadString("Setting", "Last").value_or("");
    // Which instance came last is open, but each writes its rounds in order, so the final value
    // must be the last round of one of them.
    EXPECT_TRUE(last == "First" + std::to_string(Rounds - 1) || last == "Second" + std::to_string(Rounds - 1))
        << last;
    // Taken out before the comparison because it is the one line whose content depends on timing.
    lines.erase(lines.find("Last=" + last));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(text.newline, "\r\n");
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"DVK3E.INI"});
}

// Two instances in one folder calibrating at once: every serial either takes
// is its own, whichever closes meanwhile (a close writes the counter too).
TEST_F(SettingsInputTest, TwoInstancesTakingSerialsAtOnceNeverTakeTheSameOne) {
    // The day matches the one the children pass, so loading does not restart the counter and the
    // first serial is 432620001.
    Write("[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=1\r\n");
    constexpr int Takes = 100;
    const LocalTime today{2018, 6, 11, 9, 41, 7};
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const auto instance = [&](const std::string& name, bool closesNowAndThen) {
        return [&, name, closesNowAndThen] {
            ProgramSettings settings;
            clsCommPort comm;
            // Loaded before waiting for the signal, so both instances may begin with the same
            // index 1 in memory. Only the counter in the file can then keep their serials apart.
            settings.LoadSettings(folder.Path(), today, comm);
            char start = 0;
            if (read(go[0], &start, 1) != 1)
                return 1;
            std::string taken;
            for (int i = 0; i < Takes; ++i) {
                const ProgramSettings::TakenSerial serial = settings.TakeSerialNo(today);
                // A serial that was not saved could be given again by the other instance, so the
                // run counts as failed.
                if (!serial.saved)
                    return 2;
                taken += std::to_string(serial.serial) + "\n";
                // After each tenth take the second instance also saves as it would at close, which
                // must not set the counter back behind the other's takes.
                if (closesNowAndThen && i % 10 == 9)
                    settings.SaveSettings(comm);
            }
            // The pipe carries a single byte, so the list of serials goes back to the parent
            // through a file named after the instance.
            folder.Write(name, taken);
            return 0;
        };
    };
    Child first(instance("first", false), false);
    Child second(instance("second", true), false);
    ASSERT_EQ(write(go[1], "ab", 2), 2);
    EXPECT_EQ(first.Result(ChildTimeoutMs), 0);
    EXPECT_EQ(second.Result(ChildTimeoutMs), 0);
    close(go[0]);
    close(go[1]);

    std::set<std::int64_t> serials;
    std::size_t count = 0;
    // The number of lines is compared with the number of different serials; if the two are equal,
    // no serial was taken twice.
    for (const char* name : {"first", "second"}) {
        std::istringstream lines(folder.Read(name));
        for (std::string line; std::getline(lines, line); ++count)
            serials.insert(std::stoll(line));
    }
    EXPECT_EQ(count, 2u * Takes);
    EXPECT_EQ(serials.size(), 2u * Takes);
    // Every take was saved, so there is not even a gap.
    EXPECT_EQ(*serials.begin(), 432620001);
    // 200 different serials between 432620001 and 432620200 leave no number out, and the counter
    // then stands at 201 for the next take.
    EXPECT_EQ(*serials.rbegin(), 432620000 + 2 * Takes);
    EXPECT_EQ(SettingsFile(Ini()).ReadInt("Setting", "SerialNoIndex", 0), 2 * Takes + 1);
}

#endif // _WIN32

} // namespace
