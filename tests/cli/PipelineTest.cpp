// mirvane-cli as a build step: an output folder, exclusions and re-runs that change nothing,
// run through the built program on real trees.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"
#include "tests/cli/JsonObject.h"
#include "tests/cli/ProgramRunner.h"
#include "tests/support/Files.h"
#include "tests/support/RecordingSink.h"

namespace mirvane {
namespace {

using test::ProgramResult;
using test::ReadBytes;
using test::RunProgram;
using test::TempTree;
namespace fs = std::filesystem;

// Long enough that its payload outgrows the banner.
const Text kPage =
    "<html>\r\n<body><p>\xe4\xb8\xad " + Text(200, 'x') + "</p></body>\r\n</html>\r\n";

// Every entry below root by relative path: a file's bytes, mode and modification time, a
// folder's mode, a link's target.
std::map<Text, Text> Snapshot(const Text& root) {
  std::map<Text, Text> entries;
  if (!fs::exists(root)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const Text path = entry.path().string();
    const Text relative = entry.path().lexically_relative(root).string();
    struct stat st {};
    lstat(path.c_str(), &st);
    Text content = "mode " + std::to_string(st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) {
      content = "link " + fs::read_symlink(entry.path()).string();
    } else if (S_ISREG(st.st_mode)) {
      content += " @" + std::to_string(st.st_mtim.tv_sec) + "." +
                 std::to_string(st.st_mtim.tv_nsec) + " " + ReadBytes(path);
    }
    entries[relative] = content;
  }
  return entries;
}

// The protected page that the library makes of the bytes.
Text Encoded(const Text& bytes) {
  LineList source, page;
  EXPECT_TRUE(EncodePageLines(bytes, source, page).ok());
  Text out;
  WriteLines(page, [&](std::string_view piece) { out += piece; });
  return out;
}

// The file objects of a --json run, by path.
std::map<Text, test::JsonObject> JsonRows(const std::string& out) {
  std::map<Text, test::JsonObject> rows;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const auto o = test::JsonObject::Parse(line);
    EXPECT_TRUE(o.has_value()) << line;
    if (o && o->Str("type") == "file") rows[o->Str("path")] = *o;
  }
  return rows;
}

Text Str(const test::JsonObject& o, const char* key) { return o.Str(key); }

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.Write("site/index.htm", kPage);
    tree.Write("site/news/a.html", kPage + "a");
    tree.Write("site/news/old/b.htm", kPage + "b");
    tree.Write("site/drafts/c.htm", kPage + "c");
    tree.Write("site/style.css", "body{}");
    tree.Write("site/img/logo.png", Text("\x89PNG\0\1", 6));
    tree.Write("site/index.htm.Bak", "an old copy");
    tree.Write("outside/secret.htm", "secret");
    chmod((tree / "site/style.css").c_str(), 0640);
    chmod((tree / "site/news").c_str(), 0750);
    // An old time, so that a copy that kept it is told from a fresh file.
    const timespec old[2] = {{1000000000, 5}, {1000000000, 5}};
    utimensat(AT_FDCWD, (tree / "site/style.css").c_str(), old, 0);
    site = tree / "site";
    out = tree / "out";
  }
  TempTree tree;
  Text site;
  Text out;
};

TEST_F(Pipeline, OutputMirrorsTheTreeAndLeavesTheFolderAlone) {
  fs::create_symlink("../outside/secret.htm", site + "/linked.htm");
  fs::create_symlink("style.css", site + "/alias.css");
  const auto before = Snapshot(site);
  const ProgramResult run =
      RunProgram({"encode-folder", site, "--recursive", "--output", out, "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Snapshot(site), before);
  EXPECT_EQ(ReadBytes(tree / "outside/secret.htm"), "secret");

  const auto source = Snapshot(site);
  const auto result = Snapshot(out);
  std::set<Text> seen;
  for (const auto& [relative, content] : result) seen.insert(relative);
  EXPECT_EQ(seen, (std::set<Text>{"index.htm", "news", "news/a.html", "news/old", "news/old/b.htm",
                                  "drafts", "drafts/c.htm", "style.css", "img", "img/logo.png",
                                  "index.htm.Bak", "linked.htm", "alias.css"}));
  // Links made again as links with the same target text, never followed.
  EXPECT_EQ(result.at("linked.htm"), "link ../outside/secret.htm");
  EXPECT_EQ(result.at("alias.css"), "link style.css");
  // Pages transformed; other files as they were, mode and time too; folders with their mode.
  EXPECT_EQ(ReadBytes(out + "/news/old/b.htm"), Encoded(kPage + "b"));
  EXPECT_EQ(result.at("style.css"), source.at("style.css"));
  EXPECT_EQ(result.at("img/logo.png"), source.at("img/logo.png"));
  EXPECT_EQ(result.at("index.htm.Bak"), source.at("index.htm.Bak"));
  EXPECT_EQ(result.at("news"), source.at("news"));

  // Every file copied into the output has a row, and the summary counts them all.
  const auto rows = JsonRows(run.out);
  ASSERT_EQ(rows.size(), 9u) << run.out;  // four pages, two links, three other files
  EXPECT_NE(run.out.find("\"files\":9,"), std::string::npos) << run.out;
  for (const char* copied : {"/style.css", "/img/logo.png", "/index.htm.Bak"}) {
    EXPECT_EQ(Str(rows.at(site + copied), "status"), "完成") << copied;
    EXPECT_EQ(Str(rows.at(site + copied), "remark"), "非网页,原样复制") << copied;
    EXPECT_EQ(Str(rows.at(site + copied), "output"), out + copied) << copied;
  }
  EXPECT_EQ(Str(rows.at(site + "/news/a.html"), "output"), out + "/news/a.html");
  EXPECT_EQ(Str(rows.at(site + "/news/a.html"), "status"), "完成");
  for (const char* link : {"/linked.htm", "/alias.css"}) {
    EXPECT_EQ(Str(rows.at(site + link), "status"), "完成") << link;
    EXPECT_EQ(Str(rows.at(site + link), "remark"), "符号链接,已复制为链接") << link;
    EXPECT_EQ(Str(rows.at(site + link), "output"), out + link) << link;
  }
  EXPECT_EQ(Str(rows.at(site + "/linked.htm"), "linkTarget"), "../outside/secret.htm");

  // Decoding the output into a third tree gives the pages back.
  const Text back = tree / "back";
  const ProgramResult decode = RunProgram({"decode-folder", out, "--recursive", "--output", back});
  EXPECT_EQ(decode.status, 0) << decode.out << decode.err;
  EXPECT_EQ(ReadBytes(back + "/news/old/b.htm"), kPage + "b\r\n");  // the last line gains its break
  EXPECT_EQ(ReadBytes(back + "/style.css"), "body{}");
}

TEST_F(Pipeline, AnOutputTreeOfOthersIsWrittenWithoutFollowingItsLinks) {
  fs::create_directories(out);
  tree.Write("out/keep.txt", "stays");
  fs::create_symlink("../outside", out + "/news");
  fs::create_symlink("../outside/secret.htm", out + "/index.htm");
  const ProgramResult run =
      RunProgram({"encode-folder", site, "--recursive", "--output", out, "--json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadBytes(tree / "outside/secret.htm"), "secret");
  EXPECT_FALSE(fs::exists(tree / "outside/a.html"));
  EXPECT_EQ(ReadBytes(out + "/keep.txt"), "stays");
  const auto rows = JsonRows(run.out);
  EXPECT_EQ(Str(rows.at(site + "/index.htm"), "remark"), "符号链接未处理");
  EXPECT_EQ(Str(rows.at(site + "/news/a.html"), "remark"), "符号链接未处理");
  EXPECT_EQ(Str(rows.at(site + "/drafts/c.htm"), "status"), "完成");
}

TEST_F(Pipeline, AMadeOutputFolderIsNoMoreOpenThanItsSource) {
  chmod(site.c_str(), 0700);
  const mode_t old = umask(022);
  const ProgramResult run = RunProgram({"encode-folder", site, "--recursive", "--output", out});
  umask(old);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Snapshot(tree / ".").at("out"), Snapshot(tree / ".").at("site"));
}

// A source folder whose ACL keeps its own group out (group::---, a named user let in) gives
// the folders made for it that ACL, not a mode that would let the owning group in.
TEST_F(Pipeline, AMadeOutputFolderKeepsTheAccessAclOfItsSource) {
  // user::rwx, user:1234:r-x, group::---, mask::r-x, other::---
  std::string acl("\x02\0\0\0", 4);
  for (const auto& [tag, perm, id] : std::vector<std::tuple<int, int, std::uint32_t>>{
           {0x01, 7, ~0u}, {0x02, 5, 1234}, {0x04, 0, ~0u}, {0x10, 5, ~0u}, {0x20, 0, ~0u}}) {
    for (const std::uint32_t value : {std::uint32_t(tag), std::uint32_t(perm)}) {
      acl += static_cast<char>(value & 0xFF);
      acl += static_cast<char>(value >> 8);
    }
    for (int shift = 0; shift < 32; shift += 8) acl += static_cast<char>((id >> shift) & 0xFF);
  }
  for (const Text& folder : {site, site + "/img"}) {
    if (setxattr(folder.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
      GTEST_SKIP() << "no POSIX ACLs here";
    }
  }
  const ProgramResult run = RunProgram({"encode-folder", site, "--recursive", "--output", out});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const Text& folder : {out, out + "/img"}) {
    char got[256];
    const ssize_t size = getxattr(folder.c_str(), "system.posix_acl_access", got, sizeof got);
    EXPECT_EQ(size < 0 ? std::string() : std::string(got, static_cast<std::size_t>(size)), acl)
        << folder;
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u) << folder;
  }
}

// A build step run twice into the same output, by the owner of the tree (as root: a child
// that runs as "nobody", to whom the tree is given): the read-only folders that the first run
// made take the second run's files and keep their mode.
TEST_F(Pipeline, ASecondRunWritesIntoTheReadOnlyFoldersThatTheFirstMade) {
  const bool root = geteuid() == 0;
  if (root) {
    for (const auto& entry : fs::recursive_directory_iterator(tree.root())) {
      ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    }
    ASSERT_EQ(chown(tree.root().c_str(), 65534, 65534), 0);
  }
  chmod((site + "/img").c_str(), 0555);
  chmod(site.c_str(), 0555);
  auto run = [&] {
    const pid_t child = fork();
    if (child == 0) {
      if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
      _exit(RunProgram({"encode-folder", site, "--recursive", "--output", out}).status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run(), 0);
  const auto first = Snapshot(out);
  EXPECT_EQ(run(), 0);
  const auto second = Snapshot(out);
  EXPECT_EQ(Snapshot(tree / ".").at("out"), Snapshot(tree / ".").at("site"));
  EXPECT_EQ(second.at("img"), first.at("img"));
  EXPECT_EQ(second.at("img/logo.png"), first.at("img/logo.png"));
  for (const Text& folder : {site, site + "/img", out, out + "/img"}) chmod(folder.c_str(), 0755);
}

TEST_F(Pipeline, ExcludedPathsAreLeftAloneEverywhere) {
  struct Case {
    std::vector<std::string> excludes;
    std::set<Text> rows;  // relative paths of the rows
  };
  const std::vector<Case> cases = {
      {{"--exclude", "drafts/"}, {"index.htm", "news/a.html", "news/old/b.htm"}},
      {{"--exclude", "**/*.html"}, {"index.htm", "news/old/b.htm", "drafts/c.htm"}},
      {{"--exclude", "news/**", "--exclude=index.htm"}, {"drafts/c.htm"}},
      // A pattern without a "/" matches at any depth; one with a "/" is anchored.
      {{"--exclude", "*.htm"}, {"news/a.html"}},
      {{"--exclude", "/*.htm"}, {"news/a.html", "news/old/b.htm", "drafts/c.htm"}},
      {{"--exclude", "old/", "--exclude", "*.html"}, {"index.htm", "drafts/c.htm"}},
      {{"--exclude", "*.htm", "--exclude", "!b.htm"}, {"news/a.html", "news/old/b.htm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.excludes));
    TempTree copy;
    fs::copy(site, copy / "site", fs::copy_options::recursive);
    const Text folder = copy / "site";
    std::vector<std::string> arguments = {"encode-folder", folder, "--recursive", "--json"};
    arguments.insert(arguments.end(), c.excludes.begin(), c.excludes.end());
    const auto before = Snapshot(folder);
    const ProgramResult run = RunProgram(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    std::set<Text> rows;
    for (const auto& [path, row] : JsonRows(run.out)) rows.insert(path.substr(folder.size() + 1));
    EXPECT_EQ(rows, c.rows);
    for (const auto& [relative, content] : Snapshot(folder)) {
      const bool page = relative.ends_with(".htm") || relative.ends_with(".html");
      if (page && !rows.contains(relative)) {
        EXPECT_EQ(content, before.at(relative)) << relative;
      }
    }
  }

  // From a file, with comments; with --output the excluded paths are copied as they are,
  // each file with a row that says so, and the output tree is complete.
  tree.Write("ignore.txt", "# not for the site\r\ndrafts/\n\n*.css\nimg/**\n");
  fs::create_symlink("../style.css", site + "/drafts/style.css");
  const auto source = Snapshot(site);
  const ProgramResult run = RunProgram({"encode-folder", site, "--recursive", "--output", out,
                                        "--exclude-from", tree / "ignore.txt", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto result = Snapshot(out);
  for (const char* copied : {"drafts/c.htm", "drafts/style.css", "style.css", "img/logo.png"}) {
    ASSERT_TRUE(result.contains(copied)) << copied;
    EXPECT_EQ(result.at(copied), source.at(copied)) << copied;
  }
  EXPECT_EQ(ReadBytes(out + "/news/a.html"), Encoded(kPage + "a"));
  const auto rows = JsonRows(run.out);
  for (const char* excluded : {"drafts/c.htm", "style.css", "img/logo.png"}) {
    const test::JsonObject& row = rows.at(site + "/" + excluded);
    EXPECT_EQ(Str(row, "status"), "完成") << excluded;
    EXPECT_EQ(Str(row, "remark"), "已排除,原样复制") << excluded;
    EXPECT_TRUE(row.Bool("excluded")) << excluded;
  }
  EXPECT_EQ(Str(rows.at(site + "/drafts/style.css"), "remark"), "符号链接,已复制为链接");
  EXPECT_EQ(Str(rows.at(site + "/index.htm.Bak"), "remark"), "非网页,原样复制");
  // Three pages, three excluded files, one link, one other file.
  EXPECT_EQ(rows.size(), 8u) << run.out;
}

TEST_F(Pipeline, ATreeWithoutPagesIsStillCopied) {
  const Text assets = tree / "site/img";
  fs::create_symlink("logo.png", assets + "/current.png");
  for (const bool dryRun : {true, false}) {
    std::vector<std::string> arguments = {"decode-folder", assets, "-r", "-o", out};
    if (dryRun) arguments.push_back("-n");
    const ProgramResult run = RunProgram(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
  }
  const auto result = Snapshot(out);
  EXPECT_EQ(result.at("logo.png"), Snapshot(assets).at("logo.png"));
  EXPECT_EQ(result.at("current.png"), "link logo.png");
  // In place nothing is to be done: said, and no failure.
  const ProgramResult inPlace = RunProgram({"decode-folder", assets, "-r"});
  EXPECT_EQ(inPlace.status, 0);
  EXPECT_NE(inPlace.err.find("文件目录中无[*.htm]或者[*.html]文件"), std::string::npos);
}

// The modification time of a path itself (a link's own), to the nanosecond.
Text TimeOf(const Text& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

void SetTime(const Text& path, long seconds) {
  const timespec times[2] = {{seconds, 7}, {seconds, 7}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The folders of the tree come over with their modification times, empty ones too (a tree of
// nothing else is copied all the same), and an output beside the folder whose name begins
// with the folder's is no output inside it. Without --recursive the subfolders are left out,
// and the end says how many.
TEST_F(Pipeline, FoldersComeOverWithTheirTimesOrAreCountedAsLeftOut) {
  tree.MakeFolder("bare/a");
  tree.MakeFolder("bare/b/c");
  for (const char* folder : {"bare/b/c", "bare/b", "bare/a", "bare"}) {
    SetTime(tree / folder, 1000000000);
  }
  const ProgramResult bare = RunProgram({"encode-folder", tree / "bare", "-r", "-o", out});
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.err, "");
  for (const char* folder : {"", "/a", "/b", "/b/c"}) {
    EXPECT_TRUE(fs::is_directory(out + folder)) << folder;
    EXPECT_EQ(TimeOf(out + folder), TimeOf(tree / "bare" + folder)) << folder;
  }

  for (const char* folder : {"site/news/old", "site/news", "site"}) {
    SetTime(tree / folder, 1100000000);
  }
  const Text dist = tree / "site-dist";
  const ProgramResult whole = RunProgram({"encode-folder", site, "-r", "-o", dist});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(ReadBytes(dist + "/news/old/b.htm"), Encoded(kPage + "b"));
  for (const char* folder : {"", "/news", "/news/old"}) {
    EXPECT_EQ(TimeOf(dist + folder), TimeOf(site + folder)) << folder;
  }

  const Text top = tree / "top-only";
  const ProgramResult flat = RunProgram({"encode-folder", site, "-o", top});
  EXPECT_EQ(flat.status, 0) << flat.err;
  EXPECT_EQ(flat.err, "mirvane-cli: 3 subfolders were left out (not recursive: add -r)\n");
  EXPECT_TRUE(fs::exists(top + "/style.css"));
  EXPECT_FALSE(fs::exists(top + "/news"));
  EXPECT_EQ(RunProgram({"encode-folder", site, "-o", top, "-q"}).err, "");
  EXPECT_EQ(RunProgram({"encode-folder", site + "/news", "-o", top}).err,
            "mirvane-cli: 1 subfolder was left out (not recursive: add -r)\n");
}

// A documentation tree whose links lead out of it (Debian's Python documentation links its
// scripts from /usr/share/javascript): each such link, and one that leads nowhere, is named at
// the end; --copy-unsafe-links copies what they lead to, and a link to a folder that holds the
// trees fails rather than copy the output into itself. Nothing outside the output is written,
// and without the option nothing is followed.
TEST_F(Pipeline, LinksOutOfTheTreeAreNamedOrCopiedAsWhatTheyLeadTo) {
  const Text shared = tree / "shared";
  tree.Write("shared/jquery.js", "jquery");
  tree.Write("shared/lib/a.js", "a");
  tree.Write("shared/lib/sub/b.js", "b");
  fs::create_symlink("../a.js", shared + "/lib/sub/a.js");
  chmod((shared + "/jquery.js").c_str(), 0640);
  chmod((shared + "/lib/sub").c_str(), 0750);
  SetTime(shared + "/jquery.js", 1000000000);
  SetTime(shared + "/lib/sub", 1000000000);
  SetTime(shared + "/lib", 1000000000);
  tree.MakeFolder("site/_static");
  fs::create_symlink("../../shared/jquery.js", site + "/_static/jquery.js");
  fs::create_symlink(shared + "/lib", site + "/_static/lib");
  fs::create_symlink("../style.css", site + "/_static/style.css");
  fs::create_symlink("missing.css", site + "/broken.css");
  fs::create_symlink("../..", site + "/news/up");
  const auto sharedBefore = Snapshot(shared);
  const auto siteBefore = Snapshot(site);

  const ProgramResult plain = RunProgram({"encode-folder", site, "-r", "-o", out});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err,
            "mirvane-cli: warning: the link '" + site + "/_static/jquery.js' -> "
            "'../../shared/jquery.js' leads out of FOLDER: its copy does not reach what it "
            "points to (--copy-unsafe-links copies that)\n"
            "mirvane-cli: warning: the link '" + site + "/_static/lib' -> '" + shared + "/lib' "
            "leads out of FOLDER: its copy does not reach what it points to "
            "(--copy-unsafe-links copies that)\n"
            "mirvane-cli: warning: the link '" + site + "/broken.css' -> 'missing.css' leads to "
            "nothing: its copy leads nowhere either\n"
            "mirvane-cli: warning: the link '" + site + "/news/up' -> '../..' leads out of "
            "FOLDER: its copy does not reach what it points to (--copy-unsafe-links copies "
            "that)\n");
  const auto copied = Snapshot(out);
  EXPECT_EQ(copied.at("_static/jquery.js"), "link ../../shared/jquery.js");
  EXPECT_EQ(copied.at("_static/lib"), "link " + shared + "/lib");
  EXPECT_EQ(copied.at("news/up"), "link ../..");

  const Text followed = tree / "followed";
  const ProgramResult run = RunProgram(
      {"encode-folder", site, "-r", "-o", followed, "--copy-unsafe-links", "--json"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err,
            "mirvane-cli: warning: the link '" + site + "/broken.css' -> 'missing.css' leads to "
            "nothing: its copy leads nowhere either\n");
  const auto rows = JsonRows(run.out);
  for (const char* link : {"/_static/jquery.js", "/_static/lib"}) {
    EXPECT_EQ(Str(rows.at(site + link), "status"), "完成") << link;
    EXPECT_EQ(Str(rows.at(site + link), "remark"), "符号链接,已复制所指内容") << link;
  }
  EXPECT_EQ(Str(rows.at(site + "/_static/style.css"), "remark"), "符号链接,已复制为链接");
  EXPECT_EQ(Str(rows.at(site + "/news/up"), "status"), "失败");
  EXPECT_EQ(Str(rows.at(site + "/news/up"), "remark"), "与输出目录重叠");
  const auto result = Snapshot(followed);
  const auto source = Snapshot(shared);
  // A file as it is, mode and time; a folder with its content, its folders' modes and times,
  // the links inside it made again as links.
  EXPECT_EQ(result.at("_static/jquery.js"), source.at("jquery.js"));
  for (const char* inside : {"a.js", "sub", "sub/b.js", "sub/a.js"}) {
    EXPECT_EQ(result.at(Text("_static/lib/") + inside), source.at(Text("lib/") + inside)) << inside;
  }
  EXPECT_EQ(result.at("_static/lib"), source.at("lib"));
  EXPECT_EQ(TimeOf(followed + "/_static/lib/sub"), TimeOf(shared + "/lib/sub"));
  EXPECT_EQ(TimeOf(followed + "/_static/lib"), TimeOf(shared + "/lib"));
  EXPECT_EQ(result.at("_static/style.css"), "link ../style.css");
  EXPECT_EQ(result.at("broken.css"), "link missing.css");
  EXPECT_EQ(result.count("news/up"), 0u);
  // Nothing was written but the output folders.
  EXPECT_EQ(Snapshot(shared), sharedBefore);
  EXPECT_EQ(Snapshot(site), siteBefore);
  std::set<Text> top;
  for (const auto& entry : fs::directory_iterator(tree.root())) {
    top.insert(entry.path().filename().string());
  }
  EXPECT_EQ(top, (std::set<Text>{"site", "outside", "shared", "out", "followed"}));

  // A pipe in the folder copied is not copied, and fails the link's row; the rest still is.
  ASSERT_EQ(mkfifo((shared + "/lib/a-pipe").c_str(), 0644), 0);
  const Text again = tree / "again";
  const ProgramResult piped = RunProgram(
      {"encode-folder", site, "-r", "-o", again, "--copy-unsafe-links", "--json", "-q"});
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.err.find(site + "/_static/lib: 失败 不是普通文件"), std::string::npos)
      << piped.err;
  EXPECT_EQ(ReadBytes(again + "/_static/lib/sub/b.js"), "b");
  EXPECT_FALSE(fs::exists(again + "/_static/lib/a-pipe"));
}

// A site copy whose pages are partly links to language variants: the dry run tells the run's
// failures with the run's remarks and exit status, and --skip-links passes the links over
// without a failure, never following them.
TEST_F(Pipeline, DryRunsPredictLinkFailuresAndSkipLinksPassesThemOver) {
  tree.Write("manual/index.html.en", kPage);
  tree.Write("manual/mod/core.html.en", kPage + "core");
  fs::create_symlink("index.html.en", tree / "manual/index.html");
  fs::create_symlink("core.html.en", tree / "manual/mod/core.html");
  tree.Write("manual/mod/real.html", kPage + "real");
  const Text manual = tree / "manual";
  const Text index = manual + "/index.html", core = manual + "/mod/core.html",
             real = manual + "/mod/real.html";
  // The dry run and the run agree on every row: the links fail, with the same remark.
  const ProgramResult dry = RunProgram({"encode-folder", manual, "-r", "-n", "--json"});
  const auto planned = JsonRows(dry.out);
  EXPECT_EQ(dry.status, 1) << dry.out;
  const ProgramResult text = RunProgram({"encode-folder", manual, "-r", "-n"});
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.out.find(index + "\tfail\t符号链接未处理\n"), std::string::npos) << text.out;
  const auto before = Snapshot(manual);
  EXPECT_EQ(RunProgram({"encode-folder", manual, "-r", "-n", "--skip-links"}).out,
            "1\t" + index + "\tskip\t符号链接,跳过\n2\t" + core + "\tskip\t符号链接,跳过\n3\t" +
                real + "\n");
  EXPECT_EQ(Snapshot(manual), before);
  const ProgramResult run = RunProgram({"encode-folder", manual, "-r", "--json"});
  EXPECT_EQ(run.status, 1);
  const auto rows = JsonRows(run.out);
  ASSERT_EQ(rows.size(), 3u) << run.out;
  ASSERT_EQ(planned.size(), 3u) << dry.out;
  for (const auto& [path, row] : rows) {
    SCOPED_TRACE(path);
    ASSERT_EQ(planned.count(path), 1u);
    EXPECT_EQ(planned.at(path).Bool("succeeded"), row.Bool("succeeded"));
    EXPECT_EQ(Str(planned.at(path), "remark"), Str(row, "remark"));
    EXPECT_EQ(Str(planned.at(path), "reason"), Str(row, "reason"));
  }
  EXPECT_EQ(Str(rows.at(index), "remark"), "符号链接未处理");
  // Passed over: no failure, exit 0, the links stay links and their targets are untouched.
  const ProgramResult skipped = RunProgram({"decode-folder", manual, "-r", "--json", "--skip-links"});
  EXPECT_EQ(skipped.status, 0) << skipped.out;
  const auto skippedRows = JsonRows(skipped.out);
  for (const Text& link : {index, core}) {
    ASSERT_EQ(skippedRows.count(link), 1u) << skipped.out;
    EXPECT_EQ(Str(skippedRows.at(link), "status"), "完成");
    EXPECT_EQ(Str(skippedRows.at(link), "remark"), "符号链接,跳过");
    EXPECT_TRUE(skippedRows.at(link).Bool("skipped"));
    EXPECT_EQ(Snapshot(manual).at(link.substr(manual.size() + 1)), before.at(link.substr(manual.size() + 1)));
  }
  EXPECT_EQ(ReadBytes(manual + "/index.html.en"), kPage);
  EXPECT_EQ(Str(skippedRows.at(real), "status"), "完成");
  // With an output folder a passed-over link is not made there.
  EXPECT_EQ(RunProgram({"encode-folder", manual, "-r", "--skip-links", "-o", out}).status, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(out + "/index.html")));
  EXPECT_EQ(ReadBytes(out + "/index.html.en"), kPage);
  // Backups that are links: the same in the backup command.
  fs::create_symlink("real.html", manual + "/mod/link.html.Bak");
  EXPECT_EQ(RunProgram({"backups", manual, "-r", "--restore", "-n"}).status, 1);
  EXPECT_EQ(RunProgram({"backups", manual, "-r", "--restore"}).status, 1);
  EXPECT_EQ(RunProgram({"backups", manual, "-r", "--restore", "-n", "--skip-links"}).status, 0);
  EXPECT_EQ(RunProgram({"backups", manual, "-r", "--restore", "--skip-links"}).status, 0);
  EXPECT_FALSE(fs::exists(manual + "/mod/link.html"));
}

// A decode's dry run reads each page: one that the run would refuse is told with its reason.
TEST_F(Pipeline, ADecodeDryRunTellsThePagesThatTheRunWouldRefuse) {
  tree.Write("site/done.htm", Encoded(kPage));
  const ProgramResult dry = RunProgram({"decode-folder", site, "-n", "--json"});
  const ProgramResult run = RunProgram({"decode-folder", site, "--json"});
  EXPECT_EQ(dry.status, run.status);
  EXPECT_EQ(run.status, 1);
  const auto planned = JsonRows(dry.out), rows = JsonRows(run.out);
  EXPECT_TRUE(planned.at(site + "/done.htm").Bool("succeeded"));
  EXPECT_FALSE(planned.at(site + "/index.htm").Bool("succeeded", true));
  EXPECT_EQ(Str(planned.at(site + "/index.htm"), "reason"), Str(rows.at(site + "/index.htm"), "reason"));
}

// The start's checks on trees without pages: a tree of other files alone (no link that would
// give the count a row) is still copied with an output folder; a folder that the user may not
// read counts nothing, and says so (as root, the run is made as "nobody").
TEST_F(Pipeline, StartChecksOnTreesWithoutPagesToTreat) {
  const Text assets = tree / "site/img";
  tree.Write("site/img/icons/a.png", "a");
  for (const bool dryRun : {true, false}) {
    std::vector<std::string> arguments = {"encode-folder", assets, "-r", "-o", out};
    if (dryRun) arguments.push_back("-n");
    const ProgramResult run = RunProgram(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
  }
  EXPECT_EQ(Snapshot(out), Snapshot(assets));

  const bool root = geteuid() == 0;
  chmod(tree.root().c_str(), 0755);
  chmod(site.c_str(), 0);
  for (const bool output : {false, true}) {
    TempTree scratch;
    chmod(scratch.root().c_str(), 0777);
    const Text err = scratch / "err";
    const pid_t child = fork();
    if (child == 0) {
      if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
        _exit(100);
      }
      std::vector<std::string> arguments = {"encode-folder", site, "-r"};
      if (output) arguments.insert(arguments.end(), {"-o", scratch / "out"});
      const ProgramResult run = RunProgram(arguments);
      std::ofstream(err) << run.err;
      _exit(run.status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << " " << ReadBytes(err);
    EXPECT_EQ(ReadBytes(err),
              "mirvane-cli: 无法读取文件目录,操作失败! (the folder cannot be read; nothing was "
              "done)\n");
  }
  chmod(site.c_str(), 0755);
}

TEST_F(Pipeline, SkipOptionsMakeASecondRunChangeNothing) {
  const ProgramResult first =
      RunProgram({"encode-folder", site, "--recursive", "--skip-protected"});
  EXPECT_EQ(first.status, 0) << first.err;
  const auto encoded = Snapshot(site);
  const ProgramResult second =
      RunProgram({"encode-folder", site, "--recursive", "--skip-protected", "--json"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(Snapshot(site), encoded);
  const auto rows = JsonRows(second.out);
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& [path, row] : rows) {
    EXPECT_EQ(Str(row, "status"), "完成") << path;
    EXPECT_EQ(Str(row, "remark"), "已加密,跳过") << path;
    EXPECT_TRUE(row.Bool("skipped")) << path;
  }

  // Decoding a mixed tree: the plain pages are left alone and are no failures.
  tree.Write("site/plain.htm", "<p>plain</p>");
  const ProgramResult decode =
      RunProgram({"decode-folder", site, "--recursive", "--skip-plain", "--json"});
  EXPECT_EQ(decode.status, 0) << decode.out;
  const auto decoded = JsonRows(decode.out);
  EXPECT_EQ(Str(decoded.at(site + "/plain.htm"), "remark"), "未加密,跳过");
  EXPECT_FALSE(decoded.at(site + "/index.htm").Bool("skipped"));
  EXPECT_EQ(ReadBytes(site + "/index.htm"), kPage);
  EXPECT_EQ(ReadBytes(site + "/plain.htm"), "<p>plain</p>");

  // A page left alone is copied to an output tree with its times, as any other file is.
  const std::time_t when = 981173106;
  test::SetModificationTime(site + "/plain.htm", when);
  const Text out = tree / "skipped-out";
  const ProgramResult copied =
      RunProgram({"decode-folder", site, "--recursive", "--skip-plain", "--output", out});
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(ReadBytes(out + "/plain.htm"), "<p>plain</p>");
  struct stat info {};
  ASSERT_EQ(lstat((out + "/plain.htm").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, when);
}

// One test tells a protected page, for skipping, for the dry run's list and for decoding: a
// decoy payload line before the real one changes none of them. A page whose line 8 names a
// charset that its text cannot be written back in fails with its reason and stays as it was.
TEST_F(Pipeline, SkippingListingAndDecodingAgree) {
  const Text decoy = tree.Write("mixed/decoy.htm", "var Words=\"%ZZ\"\r\n" + Encoded(kPage));
  Text edited = Encoded(kPage);
  const Text declared = "<HEAD><meta charset=\"UTF-8\">";
  const std::size_t lineEight = edited.find(declared);
  ASSERT_NE(lineEight, Text::npos);
  edited.replace(lineEight, declared.size(), "<HEAD><meta charset=\"utf-16\">");
  const Text utf16 = tree.Write("mixed/utf16.htm", edited);
  const Text mixed = tree / "mixed";
  const ProgramResult listed =
      RunProgram({"decode-folder", mixed, "--skip-plain", "--dry-run", "--json"});
  EXPECT_FALSE(JsonRows(listed.out).at(decoy).Bool("skipped")) << listed.out;
  const ProgramResult run = RunProgram({"decode-folder", mixed, "--skip-plain", "--json"});
  EXPECT_EQ(run.status, 1) << run.out;
  const auto rows = JsonRows(run.out);
  EXPECT_EQ(Str(rows.at(decoy), "status"), "完成");
  EXPECT_EQ(ReadBytes(decoy), kPage);
  EXPECT_EQ(Str(rows.at(utf16), "status"), "失败");
  EXPECT_EQ(Str(rows.at(utf16), "remark"), "不支持的字符集");
  EXPECT_EQ(ReadBytes(utf16), edited);
  const ProgramResult single = RunProgram({"decode", utf16, "-"});
  EXPECT_EQ(single.status, 1);
  EXPECT_NE(single.err.find("\"utf-16\""), std::string::npos) << single.err;
}

TEST_F(Pipeline, UsageErrorsTouchNothing) {
  tree.Write("site-inside-out/x.htm", kPage);
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"encode-folder", site, "--output", site + "/public"},
       "neither inside FOLDER nor around it"},
      {{"encode-folder", site, "--output", site}, "neither inside FOLDER nor around it"},
      {{"encode-folder", site + "/news", "--output", site}, "neither inside FOLDER nor around it"},
      {{"encode-folder", site, "--output", site + "/../site/./x"}, "neither inside FOLDER"},
      {{"encode-folder", site, "--output", out, "--backup"}, "do not go together"},
      {{"encode-folder", site, "--exclude-from", tree / "missing.txt"},
       "cannot read the exclude file"},
      {{"decode-folder", site, "--skip-protected"}, "does not apply"},
      {{"encode-folder", site, "--copy-unsafe-links"}, "'--copy-unsafe-links' needs '--output'"},
      {{"encode-folder", site, "-o", out, "--copy-unsafe-links", "--skip-links"},
       "do not go together"},
  };
  const auto before = Snapshot(tree.root());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const ProgramResult run = RunProgram(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Snapshot(tree.root()), before);
}

// Another name of the folder (a bind mount) that no path shows: an output below it is still
// inside the folder, and the folder is not touched.
TEST_F(Pipeline, AnOutputInsideTheFolderThroughAnotherMountIsRefused) {
  const Text view = tree.MakeFolder("view");
  if (geteuid() != 0 || mount(site.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "needs to bind-mount a folder";
  }
  const auto before = Snapshot(site);
  const ProgramResult inside =
      RunProgram({"encode-folder", site, "--recursive", "--output", view + "/public"});
  const ProgramResult around = RunProgram({"encode-folder", view + "/news", "--output", site});
  umount(view.c_str());
  EXPECT_EQ(inside.status, 2) << inside.out;
  EXPECT_NE(inside.err.find("neither inside FOLDER nor around it"), std::string::npos);
  EXPECT_EQ(around.status, 2) << around.out;
  EXPECT_EQ(Snapshot(site), before);
}

TEST_F(Pipeline, DryRunTellsWhatEachOptionWouldDo) {
  tree.Write("site/done.htm", Encoded(kPage));
  const auto before = Snapshot(tree.root());
  const ProgramResult run = RunProgram({"encode-folder", site, "--recursive", "--dry-run",
                                        "--output", out, "--exclude", "news/", "--skip-protected"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1\t" + site + "/done.htm\t" + out + "/done.htm\tskip\t已加密,跳过\n" +
                         "2\t" + site +
                         "/drafts/c.htm\t" + out + "/drafts/c.htm\n" + "3\t" + site +
                         "/index.htm\t" + out + "/index.htm\n");
  EXPECT_EQ(Snapshot(tree.root()), before);
}

// Either tree held by the other through a bind mount, which no path and no ".." shows: the job
// and its dry run are refused alike, and nothing is touched on either side.
TEST_F(Pipeline, TreesThatHoldEachOtherThroughABindMountAreRefusedBothWays) {
  tree.Write("dir/sub/p.htm", kPage);
  tree.Write("dir/sub/sub/p.htm", kPage);
  const Text bound = tree.MakeFolder("bound");  // shows site/news
  const Text view = tree.MakeFolder("view");    // shows dir/sub
  if (geteuid() != 0 ||
      mount((site + "/news").c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "needs to bind-mount a folder";
  }
  if (mount((tree / "dir/sub").c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    umount(bound.c_str());
    GTEST_SKIP() << "needs to bind-mount a folder";
  }
  const auto before = Snapshot(tree.root());
  std::vector<ProgramResult> runs;
  for (const char* dryRun : {"--json", "--dry-run"}) {
    // The output is a folder of FOLDER; FOLDER is a folder of the output.
    runs.push_back(RunProgram({"encode-folder", site, "--recursive", "--output", bound, dryRun}));
    runs.push_back(
        RunProgram({"encode-folder", view, "--recursive", "--output", tree / "dir", dryRun}));
  }
  const auto after = Snapshot(tree.root());
  umount(view.c_str());
  umount(bound.c_str());
  for (const ProgramResult& run : runs) {
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.err.find("neither inside FOLDER nor around it"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(after, before);
}

// A folder of FOLDER whose name is taken by a file in the output folder is not made there:
// it gets a failed row even when it is empty.
TEST_F(Pipeline, AFolderThatCannotBeMadeInTheOutputGetsARow) {
  tree.MakeFolder("site/empty");
  tree.Write("out/empty", "a file");
  const ProgramResult run =
      RunProgram({"encode-folder", site, "--recursive", "--output", out, "--json"});
  EXPECT_EQ(run.status, 1) << run.err;
  const auto rows = JsonRows(run.out);
  ASSERT_EQ(rows.count(site + "/empty"), 1u) << run.out;
  EXPECT_EQ(Str(rows.at(site + "/empty"), "status"), "失败");
  EXPECT_EQ(Str(rows.at(site + "/empty"), "reason"), "not a folder");
  EXPECT_EQ(Str(rows.at(site + "/empty"), "output"), out + "/empty");
  EXPECT_EQ(ReadBytes(out + "/empty"), "a file");
}

}  // namespace
}  // namespace mirvane
