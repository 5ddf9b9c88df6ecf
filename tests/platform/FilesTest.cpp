/*
 * Tests the file functions on real files, links, FIFOs, sockets and devices. Most tests use a
 * fixture that gives each a working directory of its own, so short relative names suffice. Tables
 * of cases pair a path with the expected errno, which is cleared before each call so that an
 * earlier row cannot supply it. Many tests plant a link or a file of another user and then check
 * that the victim is unchanged, as a refusal that comes after truncating would be too late.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <functional>
#include <thread>

#include "platform/ArgumentFiles.h"
#include "platform/FileReader.h"
#include "platform/FileSearch.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "platform/TemporaryFile.h"
#include "support/Files.h"
#include "support/LeaseHolder.h"
#include "support/OtherUser.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::chrono_literals;
using namespace testing;

namespace {

// Runs in a fresh working directory.
class FilesTest : public Test {
 protected:
  FilesTest() { fs::current_path(myDirectory.path()); }
  ~FilesTest() override { fs::current_path(myOriginalDirectory); }

 private:
  // Initialised before the constructor's body changes the directory, so it holds the old one. The
  // destructor's body goes back there before myDirectory is destroyed, as members go after the
  // body.
  fs::path myOriginalDirectory = fs::current_path();
  TempDirectory myDirectory;
};

// Two connected stream ends: what is written to far is read from near, and closing far gives near
// its end of file. While far stays open, near without data waits, or fails with EAGAIN if it does
// not block.
struct SocketPair {
  SocketPair() {
    int ends[2] = {-1, -1};
    socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
    near = FileDescriptor(ends[0]);
    far = FileDescriptor(ends[1]);
  }

  FileDescriptor near;
  FileDescriptor far;
};

TEST_F(FilesTest, OpenModesCreateAndTruncateAsNamed) {
  const struct {
    int (*open)(const RString&);
    bool creates;
    // What the file holds after an attempt to write "x" over "old". Its first letter also tells
    // whether the write is to succeed: "old" means that the open or the write failed. "xld" shows
    // that openFileForAppend starts at offset 0 and keeps the rest.
    const char* afterWritingX;
  } modes[] = {{openFileForRead, false, "old"},
               {openFileForWrite, true, "x"},
               {openFileForWriteExclusive, true, "old"},
               {openFileForReadAndWrite, true, "x"},
               {openFileForAppend, false, "xld"}};
  for (const auto& mode : modes) {
    r_deleteFile("file");
    // No file exists yet, so this open succeeds only in the modes that create one. The descriptor
    // is a temporary and closes at the end of the statement, before putFile sets the contents for
    // the second half.
    EXPECT_EQ(FileDescriptor(mode.open("file")).isOpen(), mode.creates);
    putFile("file", "old");
    EXPECT_EQ(writeFully(FileDescriptor(mode.open("file")).get(), "x", 1), mode.afterWritingX[0] == 'x');
    EXPECT_EQ(contentsOf("file"), mode.afterWritingX);
  }
}

TEST_F(FilesTest, OwnRegularFileOpensWithoutBlockingAndBlocksAfter) {
  putFile("mine", "old");
  for (const char* name : {"mine", "new"}) {
    const FileDescriptor file(openOwnRegularFile(name, O_WRONLY | O_APPEND | O_CREAT, 0600));
    ASSERT_TRUE(file.isOpen()) << name;
    EXPECT_TRUE(writeFully(file.get(), "x", 1));
    // The mask keeps two flags, so equality asks for O_APPEND to be set and O_NONBLOCK to be
    // clear: later writes wait as usual, whatever flags the open itself used.
    EXPECT_EQ(fcntl(file.get(), F_GETFL) & (O_NONBLOCK | O_APPEND), O_APPEND);
    EXPECT_EQ(fcntl(file.get(), F_GETFD), FD_CLOEXEC);
  }
  EXPECT_EQ(contentsOf("mine"), "oldx");
  EXPECT_EQ(contentsOf("new"), "x");
  EXPECT_EQ(fs::status("new").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FilesTest, OwnRegularFileRefusesLinksAndWhatIsNoFile) {
  putFile("victim", "precious");
  fs::create_symlink("victim", "link");
  fs::create_hard_link("victim", "hard link");
  fs::create_symlink("nothing", "dangling");
  fs::create_directory("directory");
  ASSERT_EQ(mkfifo("read fifo", 0600), 0);
  ASSERT_EQ(mkfifo("lonely fifo", 0600), 0);
  // O_NONBLOCK lets this open return although nobody writes. The descriptor has to live through
  // the loop, since it is the reader that gets the write-only open of "read fifo" past ENXIO.
  const FileDescriptor reader(open("read fifo", O_RDONLY | O_NONBLOCK));
  const struct {
    const char* path;
    int flags;
    int error;
  } cases[] = {
      {"link", O_WRONLY | O_APPEND | O_CREAT, ELOOP},
      {"link", O_RDONLY, ELOOP},
      {"dangling", O_WRONLY | O_CREAT | O_TRUNC, ELOOP},
      {"read fifo", O_WRONLY, EINVAL},    // opened, since somebody reads, and then refused
      {"lonely fifo", O_WRONLY, ENXIO},   // without a reader, refused at once where it would wait
      {"lonely fifo", O_RDONLY, EINVAL},  // would wait for a writer
      {"directory", O_RDONLY, EINVAL},
      {"hard link", O_WRONLY | O_APPEND | O_CREAT, EMLINK},
      {"hard link", O_WRONLY | O_TRUNC, EMLINK},  // and left whole
      {"/dev/null", O_WRONLY, EINVAL},
  };
  for (const auto& [path, flags, error] : cases) {
    errno = 0;
    EXPECT_EQ(openOwnRegularFile(path, flags), -1) << path;
    EXPECT_EQ(errno, error) << path;
  }
  // "victim" is reached by rows with O_TRUNC and O_APPEND, so its text shows that nothing was cut
  // or added before the refusal. Had "dangling" been followed, O_CREAT would have made "nothing".
  EXPECT_EQ(contentsOf("victim"), "precious");
  EXPECT_FALSE(fs::exists("nothing"));
}

TEST_F(FilesTest, OwnRegularFileRefusesAnotherUsersFile) {
  REQUIRE_OTHER_USER(other);
  putFile("theirs", "theirs");
  ASSERT_EQ(chown("theirs", other.uid, other.gid), 0);
  // Everybody may now read and write the file, so its permission bits give no cause for refusal
  // and the owner is what counts.
  chmod("theirs", 0666);
  errno = 0;
  EXPECT_EQ(openOwnRegularFile("theirs", O_WRONLY | O_APPEND | O_CREAT), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(openOwnRegularFile("theirs", O_WRONLY | O_TRUNC), -1);
  // The second open asked for O_TRUNC, so the owner has to be checked before anything is cut.
  EXPECT_EQ(contentsOf("theirs"), "theirs");
}

TEST_F(FilesTest, SettingsFilesAreReadWithoutWaitingAndOnlyFromRegularFiles) {
  putFile("settings", "a=1");
  fs::create_symlink("settings", "link");
  fs::create_directory("directory");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  const FileDescriptor writer(open("fifo", O_RDWR | O_NONBLOCK));  // so that a blocking read would wait, not end
  const struct {
    const char* path;
    std::optional<std::string> text;
    int error;
  } cases[] = {
      {"settings", "a=1", 0},
      {"link", "a=1", 0},
      {"missing", std::nullopt, ENOENT},
      {"fifo", std::nullopt, EINVAL},
      {"directory", std::nullopt, EINVAL},
      {"/dev/zero", std::nullopt, EINVAL},
  };
  for (const auto& [path, text, error] : cases) {
    errno = 0;
    // The result is turned into a standard optional below, so that a missing file and an empty one
    // stay distinct in the comparison. The call has to leave errno at 0 when it succeeds, also
    // after following a link.
    const std::optional<RString> read = readSettingsFile(path);
    EXPECT_EQ(read ? std::optional<std::string>(read->c_str()) : std::nullopt, text) << path;
    EXPECT_EQ(errno, error) << path;
  }
}

TEST_F(FilesTest, SettingsFilesOfAnotherUserAreReadOnlyWhereNamedWithoutALink) {
  REQUIRE_OTHER_USER(other);
  putFile("theirs", "a=1");
  ASSERT_EQ(chown("theirs", other.uid, other.gid), 0);
  fs::create_symlink("theirs", "link");
  // Named directly, another user's file is accepted. The same file behind a link is refused with
  // EPERM, even though the link is the tester's own, while /etc/hostname is accepted behind such a
  // link.
  EXPECT_EQ(readSettingsFile("theirs").value_or("none"), "a=1");
  errno = 0;
  EXPECT_FALSE(readSettingsFile("link"));
  EXPECT_EQ(errno, EPERM);
  fs::create_symlink("/etc/hostname", "root's");
  EXPECT_TRUE(readSettingsFile("root's"));
}

// Each link on the way is judged, also where one of the user's own leads to it, or to a directory that holds it.
TEST_F(FilesTest, SettingsFilesAreNeverReadThroughAnotherUsersLink) {
  REQUIRE_OTHER_USER(other);
  putFile("secret", "a=1");
  fs::create_directory("directory");
  fs::create_symlink(fs::current_path() / "secret", "theirs");
  ASSERT_EQ(lchown("theirs", other.uid, other.gid), 0);
  fs::create_symlink("theirs", "mine to theirs");
  fs::create_symlink("..", "directory/up");
  // Resolves through "directory/up" back to the working directory, then "mine to theirs", "theirs"
  // and "secret". Of these links only "theirs" has the other owner, and that one is enough for
  // ELOOP.
  fs::create_symlink("directory/up/mine to theirs", "mine through a directory");
  // Takes the same detour through "directory/up" but meets only the tester's own links. It has to
  // be read, which shows that neither the number of links nor the ".." causes the refusals.
  fs::create_symlink("directory/up/secret", "mine");
  // Here the other user's link is a directory in the middle of the path, and the last component is
  // a plain file. A check of the last component alone would miss it.
  fs::create_directory_symlink(fs::current_path(), "their directory");
  ASSERT_EQ(lchown("their directory", other.uid, other.gid), 0);
  const struct {
    const char* path;
    int error;
  } cases[] = {{"theirs", ELOOP},
               {"mine to theirs", ELOOP},
               {"mine through a directory", ELOOP},
               {"their directory/secret", ELOOP},
               {"mine", 0}};
  for (const auto& [path, error] : cases) {
    errno = 0;
    EXPECT_EQ(readSettingsFile(path).value_or("none"), error == 0 ? "a=1" : "none") << path;
    EXPECT_EQ(errno, error) << path;
  }
}

// A name that somebody else chose may be a FIFO or a device, whose open alone may act: a tape rewinds, say. Neither
// reader opens anything but a regular file.
TEST_F(FilesTest, SettingsAndArgumentFilesOpenNothingButRegularFiles) {
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  const FileDescriptor watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  // The watch has to be in place before the readers run. It records an open even if the reader
  // then closes the file and reports a refusal, which the return value could not tell apart.
  ASSERT_GE(inotify_add_watch(watch.get(), "fifo", IN_OPEN), 0);
  EXPECT_FALSE(readSettingsFile("fifo"));
  ArgumentFileBudget budget;
  EXPECT_TRUE(readArgumentFile("fifo", "", &budget).isEmpty());
  // Room for one event with the longest name, as inotify fails with EINVAL on a smaller buffer and
  // the errno check below would then be about the wrong thing.
  char event[sizeof(inotify_event) + NAME_MAX + 1];
  // With no event queued, a non-blocking read fails with EAGAIN. Any open of the FIFO would have
  // left an event to read.
  EXPECT_EQ(read(watch.get(), event, sizeof event), -1) << "opened";
  EXPECT_EQ(errno, EAGAIN);
}

// Another user's file is read where a settings option names it, and any process's argument files are read by the
// analysing side: a lease of its owner's would hold up the reader.
TEST_F(FilesTest, SettingsAndArgumentFilesNeverWaitForALeaseHolder) {
  REQUIRE_OTHER_USER(other);
  constexpr auto PATIENCE = std::chrono::seconds(5);
  // Lets the other user, on whose behalf the lease is held, pass through this directory to the
  // file.
  fs::permissions(fs::current_path(), fs::perms(0755));
  putFile("theirs", "a=1");
  ASSERT_EQ(chown("theirs", other.uid, other.gid), 0);
  const std::pair<const char*, std::function<void()>> readers[] = {
      {"settings", [] { readSettingsFile("theirs"); }},
      {"argument",
       [] {
         ArgumentFileBudget budget;
         readArgumentFile("theirs", fs::current_path().c_str(), &budget);
       }},
  };
  for (const auto& [what, readFile] : readers) {
    LeaseHolder holder("theirs", other);
    ASSERT_TRUE(holder.isHolding()) << what;
    std::atomic<bool> isDone = false;
    // The read runs on a thread of its own, so that a wait for the lease shows as a missed
    // deadline and does not hang the test.
    std::thread reader([&] {
      readFile();
      isDone = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (!isDone && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // Taken before the release, because a reader stuck on the lease would finish right after it
    // and look quick.
    const bool wasQuick = isDone;
    holder.release();  // which ends any wait
    // Joining before the release could wait as long as the lease lasts.
    reader.join();
    EXPECT_TRUE(wasQuick) << what << " file: the open waited for the lease";
  }
}

TEST_F(FilesTest, SettingsFilesAreReadUpToABound) {
  putFile("largest", std::string(MOST_SETTINGS_BYTES, 'a'));
  putFile("too large", std::string(MOST_SETTINGS_BYTES + 1, 'a'));
  EXPECT_EQ(readSettingsFile("largest").value_or("").length(), MOST_SETTINGS_BYTES);
  // One byte above the bound is refused, while exactly MOST_SETTINGS_BYTES is accepted. The files
  // under /proc report a size of 0, so for pagemap the bound has to hold on the bytes read and not
  // on the size reported beforehand.
  for (const char* path : {"too large", "/proc/self/pagemap"}) {
    errno = 0;
    EXPECT_FALSE(readSettingsFile(path)) << path;
    EXPECT_EQ(errno, EFBIG) << path;
  }
}

TEST_F(FilesTest, WholeFileReadsAppendEveryByte) {
  // The s suffix keeps the zero byte, so the content is 25000 + 2 bytes long. A reader that stops
  // at a zero byte would lose the "z".
  const std::string content = std::string(25000, 'a') + "\0z"s;
  putFile("file", content);
  // The byte already there shows that both reads append: the result is 1 + 2 * 25002 = 50005 bytes
  // long.
  RVector<unsigned char> bytes{'>'};
  EXPECT_TRUE(readFile("file", &bytes));
  EXPECT_TRUE(readFile(FileStream(r_fopen("file", "rb")).get(), &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), '>' + content + content);
  EXPECT_EQ(readTextFileContentOrEmpty("file").view(), content);
}

TEST_F(FilesTest, FailedReadsYieldNoData) {
  RVector<unsigned char> bytes{'>'};
  EXPECT_FALSE(readFile("missing", &bytes));
  // A directory can be opened for reading, but reading it fails, so the error comes after a
  // successful open.
  EXPECT_FALSE(readFile(".", &bytes));
  EXPECT_FALSE(readFile(FileStream(r_fopen(".", "r")).get(), &bytes));

  // Gives some bytes, then an error.
  const SocketPair sockets;
  ASSERT_TRUE(writeFully(sockets.far.get(), "abc", 3));
  // With far still open, the read that follows "abc" fails with EAGAIN where it would otherwise
  // wait. The three bytes must not stay in the vector, which is to hold just its '>' after all
  // four failures.
  fcntl(sockets.near.get(), F_SETFL, O_NONBLOCK);
  EXPECT_FALSE(readFile(sockets.near.get(), &bytes));
  EXPECT_THAT(bytes, ElementsAre('>'));
}

TEST(Files, ReadsGoOnAfterSignals) {
  // The flags are zero, so SA_RESTART is not set and a signal makes a waiting read fail with
  // EINTR. Each reader has to try again by itself.
  struct sigaction withoutRestart {};
  withoutRestart.sa_handler = [](int) {};
  sigaction(SIGUSR1, &withoutRestart, nullptr);

  const std::function<int(int)> countBytes[] = {
      [](int fd) {
        RVector<unsigned char> bytes;
        return readFile(fd, &bytes) ? bytes.size() : -1;
      },
      [](int fd) { return readFile(FileStream(fdopen(dup(fd), "r")).get()).length(); },
      [](int fd) {
        int count = 0;
        // readByte gives 0 at the end, which serves as the stop here because only "x" is sent.
        for (FileReader reader(fd); reader.readByte() != 0;) count++;
        return count;
      }};
  for (const auto& count : countBytes) {
    SocketPair sockets;
    std::jthread reader([&] { EXPECT_EQ(count(sockets.near.get()), 10); });
    for (int i = 0; i < 10; i++) {
      // The pauses around each write give the reader time to block again, so that the signal tends
      // to arrive during a read and between two bytes. A reader that takes EINTR for the end would
      // count fewer than 10.
      pthread_kill(reader.native_handle(), SIGUSR1);
      usleep(2000);
      EXPECT_TRUE(writeFully(sockets.far.get(), "x", 1));
      usleep(2000);
    }
    // The end of file is what stops the count. The jthread is joined before sockets is destroyed,
    // so without this close the join would wait forever.
    sockets.far.close();
  }
}

TEST_F(FilesTest, MkdirsMakesEveryLevel) {
  fs::create_directory("target");
  fs::create_symlink("target", "link");
  // Covers a single level, doubled and trailing slashes, an absolute path, ".." after a level that
  // is yet to be made, and a link of the tester's own, whose target then holds the new directory.
  for (const RString& path :
       {RString("one"), RString("a//b/c/"), r_getcwd() + "/x/y", RString("./p/../q"), RString("link/in")}) {
    EXPECT_TRUE(r_mkdirs(path)) << path.c_str();
    EXPECT_TRUE(fs::is_directory(path.c_str())) << path.c_str();
  }
  EXPECT_TRUE(fs::is_directory("target/in"));
  putFile("file", "");
  errno = 0;
  EXPECT_FALSE(r_mkdirs("file/below"));
  EXPECT_EQ(errno, ENOTDIR);
  // An empty path throws, whereas other failures return false and set errno.
  EXPECT_THROW(r_mkdirs(""), ZFXRuntimeException);
}

// Whoever can write a directory on the way can put a link at a level that is still missing, and so choose where the
// agent's files go.
TEST_F(FilesTest, MkdirsNeitherFollowsAnotherUsersLinkNorEndsInTheirDirectory) {
  REQUIRE_OTHER_USER(other);
  fs::create_directory("theirs");
  ASSERT_EQ(chown("theirs", other.uid, other.gid), 0);
  fs::create_symlink("theirs", "planted");
  ASSERT_EQ(lchown("planted", other.uid, other.gid), 0);
  const struct {
    const char* path;
    int error;  // 0: made
  } cases[] = {
      {"planted/logs", ELOOP}, {"planted", ELOOP},
      {"theirs", EPERM},       {"theirs/mine", EACCES},  // they could put a link of theirs in place of it at any time
      {"mine/deeper", 0},
  };
  for (const auto& [path, error] : cases) {
    errno = 0;
    RString refusal;
    const bool isMade = r_mkdirs(path, &refusal);
    // errno is saved at once, before the checks can change it. After a success it counts as 0, as
    // no promise is tested about what a successful call leaves there.
    const int cause = isMade ? 0 : errno;
    EXPECT_EQ(isMade, error == 0) << path;
    EXPECT_EQ(cause, error) << path;
    // Of these rows, only the one with EACCES fills in the refusal text. The others leave it empty
    // and speak through errno.
    EXPECT_EQ(!refusal.isEmpty(), error == EACCES) << path << ": " << refusal.c_str();
  }
  EXPECT_FALSE(fs::exists("theirs/logs"));
  EXPECT_FALSE(fs::exists("theirs/mine"));
  struct stat status {};
  ASSERT_EQ(stat("mine/deeper", &status), 0);
  EXPECT_EQ(status.st_uid, geteuid());
}

TEST_F(FilesTest, SizesAndOffsetsGoBeyond32Bits) {
  // Cut to 32 bits, 5 GiB would become 1 GiB. The file is sparse, so it takes hardly any disk
  // space.
  constexpr int64_t SIZE = 5LL << 30;
  const FileDescriptor file(openFileForReadAndWrite("sparse"));
  ASSERT_TRUE(setFileSize(file.get(), SIZE));
  ASSERT_EQ(pwrite(file.get(), "z", 1, SIZE - 1), 1);
  fs::create_symlink("sparse", "link");
  EXPECT_EQ(getFileSize("link"), SIZE);
  EXPECT_EQ(getFileSize("."), -1);
  EXPECT_EQ(getFileSize("missing"), -1);

  FileReader reader(file.get());
  // An offset cut to 32 bits would land at 1 GiB - 1, inside the hole, and read 0 in place of 'z'.
  reader.seek(SIZE - 1);
  EXPECT_EQ(reader.readByte(), 'z');
}

TEST_F(FilesTest, NamesAndLinks) {
  // The name is what follows the last slash or backslash, so "a/b/" has an empty one.
  for (const auto& [path, name] : {std::pair{"a/b/", ""}, {"a\\b", "b"}, {"a\\b/c", "c"}, {"plain", "plain"}}) {
    EXPECT_EQ(getFileName(path).view(), name);
  }
  fs::create_symlink(".", "here");
  EXPECT_EQ(getAbsoluteFilePath("here").c_str(), fs::current_path());
  // A path that cannot be resolved comes back as it was given.
  EXPECT_EQ(getAbsoluteFilePath("missing").view(), "missing");
}

// Runs in a fresh working directory, which holds an installation in opt/, a build tree below its sources in src/,
// and a library outside both in build/. A document that is not there is not named: the user would look for it in vain.
TEST_F(FilesTest, DocumentsAreNamedWhereTheyAreInstalled) {
  putFile("opt/docs/options.md", "");
  putFile("src/docs/options.md", "");
  const std::string here = fs::current_path().string() + "/";
  const std::pair<std::string, std::string> cases[] = {
      {"opt/64/libmirevantor.so", here + "opt/docs/options.md"},
      {"opt/32/libmirevantor.so", here + "opt/docs/options.md"},
      {here + "opt/64/libmirevantor.so", here + "opt/docs/options.md"},
      {"opt/64/inert/libmirevantor.so", here + "opt/docs/options.md"},
      {"src/build/64/libmirevantor.so", here + "src/docs/options.md"},
      {"src/build/asan/64/tests/agent_tests", here + "src/docs/options.md"},
      {"build/64/libmirevantor.so", ""},
      {"libmirevantor.so", ""},
      {"", ""},
  };
  // opt/64 is made only after this loop, so the place is found without the library being there:
  // from opt/64/libmirevantor.so the search gets to opt and finds docs/options.md. For build/64
  // there is no docs directory beside build, hence the empty result.
  for (const auto& [library, document] : cases) {
    EXPECT_EQ(getInstalledDocumentPath(library.c_str(), "options.md").view(), document) << library;
  }
  // A link to the library leads to the installation.
  fs::create_directories("opt/64");
  putFile("opt/64/libmirevantor.so", "");
  fs::create_symlink(here + "opt/64/libmirevantor.so", "link.so");
  // Nothing lies beside link.so itself, so the document is found only if the link is resolved
  // first.
  EXPECT_EQ(getInstalledDocumentPath("link.so", "options.md").view(), here + "opt/docs/options.md");
}

TEST_F(FilesTest, FindsAClassWithItsNestedClasses) {
  for (const char* name : {"Probe.class", "Probe$1.class", "ProbeHelper.class", "Probe$1.java", "c/Probe.class"}) {
    putFile("root/a/b/"s + name, "");
  }
  // All four calls add to the same list. ProbeHelper.class and the .java file must stay out, the
  // class that does not exist adds nothing, and listFiles gives bare names, with "." and ".."
  // among them.
  RVectorSafe<RString> found;
  FileSearch::findClasses("root", "a.b.Probe", &found);
  FileSearch::findClasses("root/a/b/c/", "Probe", &found);
  FileSearch::findClasses("root", "no.such.Probe", &found);
  FileSearch::listFiles("root", &found);
  EXPECT_THAT(found, UnorderedElementsAre("root/a/b/Probe.class", "root/a/b/Probe$1.class", "root/a/b/c/Probe.class",
                                          ".", "..", "a"));
  EXPECT_FALSE(FileSearch::isDirectory("root/a/b/Probe.class"));
}

TEST_F(FilesTest, ReaderStaysAtTheEndOnceItGetsThere) {
  putFile("file", "ab\xFF\0e"s);
  const FileDescriptor file(openFileForRead("file"));
  FileReader reader(file.get(), 2);
  EXPECT_EQ(reader.readByte(), 'a');
  reader.seek(2);
  // 0xFF has to come out as 255 and not as a negative number. A zero byte in the file looks like
  // the end, which is why atEnd() has to tell them apart.
  for (const int expected : {0xFF, 0, int{'e'}}) {
    EXPECT_EQ(reader.readByte(), expected);
    EXPECT_FALSE(reader.atEnd());
  }
  EXPECT_EQ(reader.readByte(), 0);
  // The read before this one went past the last byte. From then on the reader stays at its end,
  // and even a seek to the start does not revive it.
  reader.seek(0);
  EXPECT_EQ(reader.readByte(), 0);
  EXPECT_TRUE(reader.atEnd());

  FileReader lost(file.get(), 2);
  lost.seek(0);
  // A seek that fails also puts the reader at its end for good, although the seek before it
  // worked.
  lost.seek(-1);
  EXPECT_EQ(lost.readByte(), 0);
  EXPECT_TRUE(lost.atEnd());
}

TEST_F(FilesTest, TemporaryFileIsPrivateAndTouchesNothingPlanted) {
  putFile("victim", "precious");
  fs::create_symlink("victim", "linked.tmp");
  fs::create_symlink("nothing", "dangling.tmp");
  for (const auto& [prefix, name] :
       {std::pair{"free", "free\\.tmp"}, {"linked", "linked_[0-9]+\\.tmp"}, {"dangling", "dangling_[0-9]+\\.tmp"}}) {
    // A name that is taken gets a number, as in "linked_123.tmp", and a dangling link counts as
    // taken too. Each file is removed at the end of its pass, so the listing below shows none of
    // them.
    const TemporaryFile file(prefix, ".tmp");
    ASSERT_TRUE(writeFully(file.fd(), "x", 1));
    EXPECT_THAT(file.path().c_str(), MatchesRegex(name));
    EXPECT_EQ(fs::status(file.path().c_str()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fcntl(file.fd(), F_GETFD), FD_CLOEXEC);
  }
  EXPECT_EQ(contentsOf("victim"), "precious");
  EXPECT_THAT(filesIn("."), ElementsAre("./linked.tmp", "./victim"));

  EXPECT_FALSE(TemporaryFile("missing/file").isOpen());
  // errno still has to give the cause after the TemporaryFile that failed has been destroyed.
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FilesTest, TemporaryFileGoesWithItsLastOwnerUnlessKept) {
  {
    TemporaryFile owner("first");
    // The assignment removes "first" and hands "second" over to owner. The emptied temporary must
    // not remove "second" when it is destroyed at the end of this statement.
    owner = TemporaryFile("second");
    EXPECT_THAT(filesIn("."), ElementsAre("./second"));
    TemporaryFile("kept").keep();
  }
  EXPECT_THAT(filesIn("."), ElementsAre("./kept"));
}

}  // namespace
