// What only the Windows file services have: reparse points, the read-only attribute, drive
// roots, double-byte names whose second byte is "\", names the code page cannot hold, the
// share-mode folder lock.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <winioctl.h>

#include <cstring>
#include <cwchar>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codec/CodePage.h"
#include "files/Closer.h"
#include "files/Files.h"
#include "files/FolderFiles.h"
#include "files/InternalWindows.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedCodePage.h"

namespace mirvane {
namespace {

using test::ScopedCodePage;

bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}


// A scratch folder of ASCII names; wide paths for setting things up, byte paths for the
// services.
class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    wide_ = std::wstring(temp) + L"mirvane-files-" + std::to_wstring(::GetCurrentProcessId()) +
            L"-" + std::to_wstring(::GetTickCount64());
    ASSERT_TRUE(::CreateDirectoryW(wide_.c_str(), nullptr));
    root_.assign(wide_.begin(), wide_.end());  // ASCII
    ASSERT_EQ(OpenFolder(root_, top_), std::error_code());
  }
  void TearDown() override {
    top_.Reset();
    test::RemoveTree(wide_);
  }
  std::wstring W(const std::wstring& relative) const { return wide_ + L"\\" + relative; }
  Text P(const Text& relative) const { return root_ + "\\" + relative; }
  void Put(const std::wstring& relative, const std::string& bytes, DWORD attributes = 0) const {
    const HANDLE file = ::CreateFileW(W(relative).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, attributes ? attributes : FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  std::string Get(const std::wstring& relative) const {
    const HANDLE file = ::CreateFileW(W(relative).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    std::string bytes(1024, '\0');
    DWORD got = 0;
    ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    ::CloseHandle(file);
    bytes.resize(got);
    return bytes;
  }
  DWORD Attributes(const std::wstring& relative) const {
    return ::GetFileAttributesW(W(relative).c_str());
  }
  // The names of the scratch folder, as the system lists them.
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((wide_ + L"\\*").c_str(), &found);
    do {
      if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
        names.push_back(found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
  }

  std::wstring wide_;
  Text root_;
  FileHandle top_;
};

TEST_F(WindowsFiles, ListsInCodePageByteOrderWithDoubleByteNamesWhoseTrailIsABackslash) {
  ScopedCodePage page(CodePage::Cp936);
  const Text biao = "\x95\x5C";  // a character of code page 936 whose second byte is "\"
  const WideText units = ToWide(biao, CodePage::Cp936);
  ASSERT_EQ(units.size(), 1u);
  const std::wstring c(1, static_cast<wchar_t>(units[0]));
  Put(L"b.htm", "b");
  Put(L"A.htm", "A");
  Put(c + L".htm", "<p>biao</p>");
  ASSERT_TRUE(::CreateDirectoryW(W(c).c_str(), nullptr));
  Put(c + L"\\in.htm", "inside");
  std::vector<FolderEntry> entries;
  ASSERT_EQ(ListFolder(top_.get(), entries), std::error_code());
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "A.htm");
  EXPECT_EQ(entries[1].name, "b.htm");
  EXPECT_EQ(entries[2].name, biao);
  EXPECT_EQ(entries[2].kind, EntryKind::kFolder);
  EXPECT_EQ(entries[3].name, biao + ".htm");
  EXPECT_EQ(entries[3].kind, EntryKind::kFile);

  // The name and whole paths through it reach the file, and only it.
  OpenedFile opened;
  ASSERT_EQ(ReadFileAt(top_.get(), biao + ".htm", true, opened), std::error_code());
  EXPECT_EQ(opened.bytes, "<p>biao</p>");
  EXPECT_EQ(ReadWholeFile(P(biao + "\\in.htm")), "inside");
  EXPECT_TRUE(IsExistingFolder(P(biao)));
  EXPECT_EQ(ResolvedPath(P(biao + "\\in.htm")), ResolvedPath(root_).value() + "\\" + biao + "\\in.htm");
  FileHandle sub;
  ASSERT_EQ(OpenSubfolder(top_.get(), biao, sub), std::error_code());
  ASSERT_EQ(ListFolder(sub.get(), entries), std::error_code());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "in.htm");

  std::time_t modified = 0;
  ASSERT_EQ(ReplaceFileAt(top_.get(), biao + ".htm", opened, opened.mode,
                          [](const ByteSink& sink) { sink("new"); }, modified),
            std::error_code());
  EXPECT_EQ(Get(c + L".htm"), "new");
  WriteFileAtomically(P(biao + "\\in.htm"), {std::string_view("again")});
  EXPECT_EQ(Get(c + L"\\in.htm"), "again");
  EXPECT_EQ(Names().size(), 4u);  // no temporary file left
}

TEST_F(WindowsFiles, ANameTheCodePageCannotHoldIsListedAsUnnamedAndNamesNoFile) {
  ScopedCodePage page(CodePage::Cp936);
  Put(L"\u0E01.htm", "thai");  // no bytes in code page 936
  ASSERT_TRUE(::CreateDirectoryW(W(L"\u0E01").c_str(), nullptr));
  Put(L"_.htm", "other");
  std::vector<FolderEntry> entries;
  ASSERT_EQ(ListFolder(top_.get(), entries), std::error_code());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "?");
  EXPECT_EQ(entries[0].kind, EntryKind::kUnnamedFolder);
  EXPECT_EQ(entries[1].name, "?.htm");
  EXPECT_EQ(entries[1].kind, EntryKind::kUnnamed);
  OpenedFile opened;
  EXPECT_NE(ReadFileAt(top_.get(), entries[1].name, true, opened), std::error_code());
  FileHandle sub;
  EXPECT_NE(OpenSubfolder(top_.get(), entries[0].name, sub), std::error_code());
  EXPECT_NE(RemoveFileAt(top_.get(), entries[1].name), std::error_code());
  EXPECT_EQ(Get(L"\u0E01.htm"), "thai");
  EXPECT_EQ(Get(L"_.htm"), "other");
}

TEST_F(WindowsFiles, PathBytesThatDoNotConvertNameNoFile) {
  ScopedCodePage page(CodePage::Cp936);
  Put(L"x.htm", "x");
  // A lead byte followed by a byte that is no trail byte: no character of the code page.
  const Text broken = P("\x81.htm");
  EXPECT_FALSE(IsExistingFile(broken));
  try {
    ReadWholeFile(broken);
    FAIL() << "read a path that names no file";
  } catch (const FileError& error) {
    EXPECT_EQ(error.error(), ENOENT);
  }
  EXPECT_THROW(WriteFileAtomically(broken, {std::string_view("x")}), FileError);
  FileHandle folder;
  EXPECT_EQ(OpenFolder(broken, folder), SystemError(ENOENT));
  EXPECT_EQ(CheckReplaceableAt(top_.get(), "\x81.htm"), SystemError(ENOENT));
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"x.htm"});
}

TEST_F(WindowsFiles, AReadOnlyTargetStaysAFailureAndKeepsItsBytes) {
  Put(L"ro.htm", "old", FILE_ATTRIBUTE_READONLY);
  Put(L"page.htm", "page");
  OpenedFile opened;
  ASSERT_EQ(ReadFileAt(top_.get(), "ro.htm", true, opened), std::error_code());
  EXPECT_EQ(opened.writeError, SystemError(EACCES));
  EXPECT_EQ(opened.mode & 0222, 0);
  opened.handle.Reset();

  OpenedFile page;
  ASSERT_EQ(ReadFileAt(top_.get(), "page.htm", false, page), std::error_code());
  std::time_t modified = 0;
  EXPECT_EQ(ReplaceFileAt(
                top_.get(), "ro.htm", page, page.mode, [](const ByteSink& sink) { sink("new"); },
                modified),
            SystemError(EACCES));
  try {
    WriteFileAtomically(P("ro.htm"), {std::string_view("new")});
    FAIL() << "wrote a read-only file";
  } catch (const FileError& error) {
    EXPECT_EQ(error.error(), EACCES);
  }
  EXPECT_EQ(Get(L"ro.htm"), "old");
  EXPECT_TRUE(Attributes(L"ro.htm") & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(Names().size(), 2u);
}

TEST_F(WindowsFiles, AReplacedFileKeepsItsAttributesAndABackupItsTimes) {
  Put(L"page.htm", "old", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  OpenedFile opened;
  ASSERT_EQ(ReadFileAt(top_.get(), "page.htm", true, opened), std::error_code());
  ASSERT_EQ(opened.writeError, std::error_code());
  // The file replaced is still open, as a job holds it.
  std::time_t modified = 0;
  ASSERT_EQ(ReplaceFileAt(top_.get(), "page.htm", opened, opened.mode,
                          [](const ByteSink& sink) { sink("new"); }, modified),
            std::error_code());
  EXPECT_EQ(Get(L"page.htm"), "new");
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  EXPECT_EQ(Attributes(L"page.htm") & kept, kept);
  WriteFileAtomically(P("page.htm"), {std::string_view("newer")});
  EXPECT_EQ(Get(L"page.htm"), "newer");
  EXPECT_EQ(Attributes(L"page.htm") & kept, kept);

  // A copy into another folder: the same bytes, attributes and times.
  ASSERT_TRUE(::CreateDirectoryW(W(L"copy").c_str(), nullptr));
  FileHandle copy;
  ASSERT_EQ(OpenSubfolder(top_.get(), "copy", copy), std::error_code());
  const HANDLE source = ::CreateFileW(W(L"page.htm").c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME old{};
  old.dwHighDateTime = 0x01D00000;  // 2014
  ::SetFileTime(source, nullptr, &old, &old);
  ::CloseHandle(source);
  ASSERT_EQ(CopyFileAt(top_.get(), "page.htm", copy.get()), std::error_code());
  EXPECT_EQ(Get(L"copy\\page.htm"), "newer");
  EXPECT_EQ(Attributes(L"copy\\page.htm") & kept, kept);
  EXPECT_EQ(LastWriteTime(P("copy\\page.htm")), LastWriteTime(P("page.htm")));
  EXPECT_EQ(Names().size(), 2u);
}

// A sparse file is copied with the same bytes and size; where the system keeps sparse files
// (Wine may not), the copy is sparse as well and allocates no more than its data.
TEST_F(WindowsFiles, ACopyOfASparseFileKeepsItsBytesAndStaysSparse) {
  constexpr LONGLONG kSize = LONGLONG{64} << 20;
  {
    const HANDLE file = ::CreateFileW(W(L"sparse.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    auto writeAt = [&](LONGLONG at, const char* text) {
      LARGE_INTEGER position;
      position.QuadPart = at;
      ASSERT_TRUE(::SetFilePointerEx(file, position, nullptr, FILE_BEGIN));
      DWORD written = 0;
      ASSERT_TRUE(::WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written,
                              nullptr));
    };
    writeAt(0, "head");
    writeAt(kSize / 2, "middle");
    LARGE_INTEGER end;
    end.QuadPart = kSize;
    ASSERT_TRUE(::SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(::SetEndOfFile(file));
    ::CloseHandle(file);
  }
  ASSERT_TRUE(::CreateDirectoryW(W(L"copy").c_str(), nullptr));
  FileHandle copy;
  ASSERT_EQ(OpenSubfolder(top_.get(), "copy", copy), std::error_code());
  ASSERT_EQ(CopyFileAt(top_.get(), "sparse.bin", copy.get()), std::error_code());
  EXPECT_EQ(test::ReadBytes(P("copy\\sparse.bin")), test::ReadBytes(P("sparse.bin")));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(::GetFileAttributesExW(W(L"copy\\sparse.bin").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ((LONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow, kSize);
  if (Attributes(L"sparse.bin") & FILE_ATTRIBUTE_SPARSE_FILE) {
    EXPECT_TRUE(Attributes(L"copy\\sparse.bin") & FILE_ATTRIBUTE_SPARSE_FILE);
    DWORD high = 0;
    const DWORD low = ::GetCompressedFileSizeW(W(L"copy\\sparse.bin").c_str(), &high);
    EXPECT_LT((LONGLONG{high} << 32) | low, kSize / 4) << "holes were written as zeros";
  }
}

TEST_F(WindowsFiles, TheFolderLockRefusesASecondTakerButNotAListing) {
  Put(L"a.htm", "a");
  FolderLock::State state;
  std::error_code error;
  std::shared_ptr<FolderLock> lock = FolderLock::Take(root_, state, error);
  ASSERT_EQ(state, FolderLock::State::kLocked) << error;
  EXPECT_EQ(FolderLock::Take(root_, state, error), nullptr);
  EXPECT_EQ(state, FolderLock::State::kBusy);
  // The job's own walk opens and lists the folder while it holds the lock.
  FileHandle again;
  ASSERT_EQ(ReopenFolder(lock->Descriptor(), again), std::error_code());
  std::vector<FolderEntry> entries;
  ASSERT_EQ(ListFolder(again.get(), entries), std::error_code());
  EXPECT_EQ(entries.size(), 1u);
  FileHandle listing;
  ASSERT_EQ(OpenFolder(root_, listing), std::error_code());
  lock->Release();
  EXPECT_NE(FolderLock::Take(root_, state, error), nullptr);
  EXPECT_EQ(state, FolderLock::State::kLocked);
  EXPECT_EQ(FolderLock::Take(P("missing"), state, error), nullptr);
  EXPECT_EQ(state, FolderLock::State::kUnavailable);
  EXPECT_EQ(error, SystemError(ENOENT));
}

// A hold stands for the folder, whatever path names it: a job on a folder inside a held one
// is refused, and a walk's hold of a subfolder refuses a job on it under another form of its
// path; a job around it may start (its walk then meets the held folder).
TEST_F(WindowsFiles, HoldsMeetWhateverPathNamesTheFolder) {
  ASSERT_TRUE(::CreateDirectoryW(W(L"sub").c_str(), nullptr));
  FolderLock::State state;
  std::error_code error;
  std::shared_ptr<FolderLock> top = FolderLock::Take(root_, state, error);
  ASSERT_EQ(state, FolderLock::State::kLocked) << error;
  EXPECT_EQ(FolderLock::Take(P("sub"), state, error), nullptr);
  EXPECT_EQ(state, FolderLock::State::kBusy);
  top->Release();
  // The walk of a job on the top, in sub.
  FileHandle folder;
  ASSERT_EQ(OpenFolder(P("sub"), folder), std::error_code());
  FolderHold walk;
  ASSERT_EQ(HoldFolder(folder, walk), std::error_code());
  EXPECT_TRUE(HeldByAJob(walk.Descriptor()));
  for (const Text& form : {P("sub"), "\\\\?\\" + P("sub"), P("sub\\."), P("sub\\..\\sub")}) {
    SCOPED_TRACE(form);
    EXPECT_EQ(FolderLock::Take(form, state, error), nullptr);
    EXPECT_EQ(state, FolderLock::State::kBusy);
  }
  FileHandle again;
  ASSERT_EQ(OpenFolder(P("sub"), again), std::error_code());
  FolderHold second;
  EXPECT_EQ(HoldFolder(again, second), FileErrc::kFolderBusy);
  EXPECT_TRUE(FolderLock::Take(root_, state, error));
  walk.Release();
  EXPECT_TRUE(FolderLock::Take(P("sub"), state, error));
}

TEST_F(WindowsFiles, DriveRootsAndResolvedPaths) {
  const Text drive = root_.substr(0, 3);  // "C:\" (or "Z:\")
  ASSERT_EQ(drive[1], ':');
  EXPECT_EQ(ResolvedPath(drive), drive);
  EXPECT_TRUE(IsExistingFolder(drive));
  FileHandle folder;
  ASSERT_EQ(OpenFolder(drive, folder), std::error_code());
  EXPECT_EQ(ResolvedPathOf(folder.get()), drive);
  std::vector<FolderEntry> entries;
  EXPECT_EQ(ListFolder(folder.get(), entries), std::error_code());
  const Text resolved = ResolvedPath(root_).value();
  EXPECT_EQ(ResolvedPath(root_ + "\\.\\missing\\..\\new\\x"), resolved + "\\new\\x");
  EXPECT_EQ(ResolvedPath(root_ + "/sub/"), resolved + "\\sub");
  if (UnderWine()) {
    // Wine's Z: drive is the Unix root.
    EXPECT_TRUE(IsExistingFolder("Z:\\"));
    EXPECT_TRUE(IsExistingFolder("Z:\\tmp"));
  }
}

TEST_F(WindowsFiles, ParentsAreReopenedOnlyWhenTheyAreStillTheSameFolder) {
  ASSERT_TRUE(::CreateDirectoryW(W(L"sub").c_str(), nullptr));
  FileHandle sub;
  ASSERT_EQ(OpenSubfolder(top_.get(), "sub", sub), std::error_code());
  FolderIdentity top, inner;
  ASSERT_EQ(IdentifyFolder(top_.get(), top), std::error_code());
  ASSERT_EQ(IdentifyFolder(sub.get(), inner), std::error_code());
  EXPECT_NE(top.inode, inner.inode);
  FileHandle parent;
  ASSERT_EQ(OpenParentFolder(sub.get(), top, parent), std::error_code());
  FolderIdentity found;
  ASSERT_EQ(IdentifyFolder(parent.get(), found), std::error_code());
  EXPECT_EQ(found.inode, top.inode);
  EXPECT_EQ(OpenParentFolder(sub.get(), inner, parent), FileErrc::kFolderMoved);
  EXPECT_FALSE(parent);
  bool within = false;
  ASSERT_EQ(FolderLiesWithin(sub.get(), top, within), std::error_code());
  EXPECT_TRUE(within);
  ASSERT_EQ(FolderLiesWithin(top_.get(), inner, within), std::error_code());
  EXPECT_FALSE(within);

  // The folder moved away while the walk was below it.
  ASSERT_TRUE(::CreateDirectoryW(W(L"sub\\deeper").c_str(), nullptr));
  FileHandle deeper;
  ASSERT_EQ(OpenSubfolder(sub.get(), "deeper", deeper), std::error_code());
  sub.Reset();
  ASSERT_TRUE(::MoveFileW(W(L"sub").c_str(), W(L"moved").c_str()));
  ASSERT_TRUE(::CreateDirectoryW(W(L"sub").c_str(), nullptr));
  // Followed to where it went, or (Wine keeps the path that a folder was opened by) refused:
  // never the new folder of the old name.
  const std::error_code error = OpenParentFolder(deeper.get(), inner, parent);
  if (!error) {
    ASSERT_EQ(IdentifyFolder(parent.get(), found), std::error_code());
    EXPECT_EQ(found.inode, inner.inode);
  } else {
    EXPECT_EQ(error, FileErrc::kFolderMoved);
  }
}

TEST_F(WindowsFiles, FoldersAreMadeAndFilesRemovedByTheirOwnNames) {
  FileHandle made;
  bool created = false;
  ASSERT_EQ(OpenOrMakeFolder(P("one\\two\\three"), made, created), std::error_code());
  EXPECT_TRUE(created);
  ASSERT_EQ(OpenOrMakeFolder(P("one\\two\\three"), made, created), std::error_code());
  EXPECT_FALSE(created);
  FileHandle sub;
  ASSERT_EQ(OpenOrMakeSubfolder(made.get(), "four", sub, created), std::error_code());
  EXPECT_TRUE(created);
  ASSERT_EQ(OpenOrMakeSubfolder(made.get(), "four", sub, created), std::error_code());
  EXPECT_FALSE(created);
  Put(L"file", "x");
  EXPECT_EQ(OpenOrMakeSubfolder(top_.get(), "file", sub, created), SystemError(ENOTDIR));
  EXPECT_EQ(OpenSubfolder(top_.get(), "one\\two", sub),
            SystemError(ENOENT));  // one name, never a path

  Put(L"gone.htm", "x");
  FileHandle held;
  ASSERT_EQ(RemoveFileAt(top_.get(), "gone.htm", held), std::error_code());
  {
    FileCloser closer;
    closer.Close(std::move(held));
  }
  EXPECT_EQ(::GetFileAttributesW(W(L"gone.htm").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(RemoveFileAt(top_.get(), "one"), std::error_code());
  EXPECT_TRUE(IsExistingFolder(P("one")));
  EXPECT_EQ(RemoveFileAt(top_.get(), "gone.htm"), SystemError(ENOENT));
}

// Makes a symbolic link; under Wine 8, where CreateSymbolicLinkW makes nothing, a Unix one.
bool MakeLink(const std::wstring& link, const std::wstring& target, bool folder) {
  ::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  if (::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  if (!UnderWine()) return false;
  using ToUnix = char*(CDECL*)(const wchar_t*);
  const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return false;
  char* unixLink = toUnix(link.c_str());
  if (!unixLink) return false;
  std::wstring command = L"/bin/ln -s ";
  command += target;
  command += L" ";
  for (const char* c = unixLink; *c; ++c) command += static_cast<wchar_t>(*c);
  ::HeapFree(::GetProcessHeap(), 0, unixLink);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    return false;
  }
  ::WaitForSingleObject(process.hProcess, 10000);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  // A Unix process of Wine's is not waited for: look until the link is there.
  for (int i = 0; i < 100 && ::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
    ::Sleep(20);
  return ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Reparse points are told apart by their tag: links and junctions are refused as links, the
// system's sockets and devices as no regular file, and files whose content a filter serves
// (cloud placeholders, deduplicated, compressed) are ordinary pages.
TEST(ReparseTags, OnlyLinksAreLinks) {
  using detail::ReparseKind;
  constexpr DWORD kReparse = FILE_ATTRIBUTE_REPARSE_POINT;
  struct Case {
    const char* what;
    DWORD attributes;
    DWORD tag;
    ReparseKind kind;
  } cases[] = {
      {"plain file", FILE_ATTRIBUTE_ARCHIVE, 0, ReparseKind::kOrdinary},
      {"plain folder", FILE_ATTRIBUTE_DIRECTORY, 0xA000000C, ReparseKind::kOrdinary},
      {"symbolic link", kReparse, 0xA000000C, ReparseKind::kLink},        // SYMLINK
      {"junction", kReparse | FILE_ATTRIBUTE_DIRECTORY, 0xA0000003, ReparseKind::kLink},
      {"Linux subsystem link", kReparse, 0xA000001D, ReparseKind::kLink},  // LX_SYMLINK
      {"container link", kReparse, 0xA0000027, ReparseKind::kLink},        // WCI_LINK
      {"no tag", kReparse, 0, ReparseKind::kLink},
      {"deduplicated", kReparse, 0x80000013, ReparseKind::kOrdinary},      // DEDUP
      {"compressed", kReparse, 0x80000017, ReparseKind::kOrdinary},        // WOF
      {"cloud placeholder", kReparse, 0x9000001A, ReparseKind::kOrdinary},  // CLOUD
      {"cloud placeholder 3", kReparse, 0x9000301A, ReparseKind::kOrdinary},  // CLOUD_3
      {"cloud folder", kReparse | FILE_ATTRIBUTE_DIRECTORY, 0x9000F01A, ReparseKind::kOrdinary},
      {"single instance", kReparse, 0x80000007, ReparseKind::kOrdinary},    // SIS
      {"hierarchical storage", kReparse, 0xC0000004, ReparseKind::kOrdinary},  // HSM
      {"projected file", kReparse, 0x9000001C, ReparseKind::kOrdinary},     // PROJFS
      {"socket", kReparse, 0x80000023, ReparseKind::kSpecial},             // AF_UNIX
      {"FIFO", kReparse, 0x80000024, ReparseKind::kSpecial},               // LX_FIFO
      {"character device", kReparse, 0x80000025, ReparseKind::kSpecial},
      {"block device", kReparse, 0x80000026, ReparseKind::kSpecial},
  };
  for (const Case& c : cases)
    EXPECT_EQ(detail::ReparseKindOf(c.attributes, c.tag), c.kind) << c.what;
}

TEST_F(WindowsFiles, ALinkToAFolderIsNeverFollowed) {
  ASSERT_TRUE(::CreateDirectoryW(W(L"real").c_str(), nullptr));
  Put(L"real\\inside.htm", "inside");
  if (!MakeLink(W(L"link"), L"real", true)) GTEST_SKIP() << "no symbolic link can be made here";
  std::vector<FolderEntry> entries;
  ASSERT_EQ(ListFolder(top_.get(), entries), std::error_code());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "link");
  EXPECT_EQ(entries[0].kind, EntryKind::kLink);
  FileHandle folder;
  EXPECT_EQ(OpenSubfolder(top_.get(), "link", folder), FileErrc::kIsSymbolicLink);
  bool created = true;
  EXPECT_EQ(OpenOrMakeSubfolder(top_.get(), "link", folder, created), FileErrc::kIsSymbolicLink);
  EXPECT_FALSE(created);
  EXPECT_NE(CheckReplaceableAt(top_.get(), "link"), std::error_code());
  OpenedFile opened;
  EXPECT_NE(ReadFileAt(top_.get(), "link", true, opened), std::error_code());
  EXPECT_EQ(Get(L"real\\inside.htm"), "inside");
}

TEST_F(WindowsFiles, ALinkToAFileIsNeverFollowed) {
  Put(L"target.htm", "target");
  if (!MakeLink(W(L"link.htm"), L"target.htm", false))
    GTEST_SKIP() << "no symbolic link can be made here";
  std::vector<FolderEntry> entries;
  ASSERT_EQ(ListFolder(top_.get(), entries), std::error_code());
  if (UnderWine() && entries[0].kind == EntryKind::kFile) {
    // Wine 8 shows a Unix link to a file as the file and follows it: nothing to tell it by.
    GTEST_SKIP() << "Wine shows a link to a file as the file";
  }
  EXPECT_EQ(entries[0].kind, EntryKind::kLink);
  OpenedFile opened;
  EXPECT_EQ(ReadFileAt(top_.get(), "link.htm", true, opened), FileErrc::kIsSymbolicLink);
  EXPECT_EQ(CheckReplaceableAt(top_.get(), "link.htm"), FileErrc::kIsSymbolicLink);
  ASSERT_EQ(RemoveFileAt(top_.get(), "link.htm"), std::error_code());  // the link itself
  EXPECT_EQ(Get(L"target.htm"), "target");
}

// A deep walk closes the folders above it and opens them again from a child. That must work
// where the path is longer than MAX_PATH and through names that a Win32 path would change
// ("CON" is a device there; a trailing dot or space is dropped), since a tree made elsewhere
// may hold any of them.
TEST_F(WindowsFiles, ParentsAreReopenedPastMaxPathAndThroughNamesWin32PathsChange) {
  std::vector<Text> names;
  for (int i = 0; i < 30; ++i) names.push_back("folder-with-a-long-name-" + std::to_string(i));
  names.insert(names.begin() + 3, {"CON", "end ", "dir."});
  // Wine 8 names a handle's folder "dir." as "dir" (its final path and its object name
  // alike), so nothing can open it again by name there.
  if (UnderWine()) names[5] = "dir";
  std::vector<FileHandle> chain;
  std::vector<FolderIdentity> identities;
  int at = top_.get();
  for (const Text& name : names) {
    FileHandle next;
    bool created = false;
    ASSERT_EQ(OpenOrMakeSubfolder(at, name, next, created), std::error_code()) << name;
    ASSERT_TRUE(created) << name;
    FolderIdentity identity;
    ASSERT_EQ(IdentifyFolder(next.get(), identity), std::error_code());
    identities.push_back(identity);
    at = next.get();
    chain.push_back(std::move(next));
  }
  ASSERT_GT(ResolvedPathOf(chain.back().get()).value_or("").size(), 2u * MAX_PATH);
  FolderIdentity top;
  ASSERT_EQ(IdentifyFolder(top_.get(), top), std::error_code());
  for (std::size_t i = chain.size() - 1; i >= 1; --i) {
    FileHandle parent;
    ASSERT_EQ(OpenParentFolder(chain[i].get(), identities[i - 1], parent), std::error_code())
        << names[i - 1];
    FolderIdentity found;
    ASSERT_EQ(IdentifyFolder(parent.get(), found), std::error_code());
    EXPECT_EQ(found.inode, identities[i - 1].inode) << names[i - 1];
  }
  bool within = false;
  ASSERT_EQ(FolderLiesWithin(chain.back().get(), top, within), std::error_code());
  EXPECT_TRUE(within);
  ASSERT_EQ(FolderLiesWithin(chain.back().get(), identities[4], within),
            std::error_code());  // "end "
  EXPECT_TRUE(within);
  ASSERT_EQ(FolderLiesWithin(chain[3].get(), identities[4], within), std::error_code());
  EXPECT_FALSE(within);
}

// Runs a shell command of the Unix system under Wine and waits until done says it is done.
bool RunUnixCommand(const std::wstring& command, const std::function<bool()>& done) {
  std::wstring line = L"/bin/sh -c \"" + command + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return false;
  }
  ::WaitForSingleObject(process.hProcess, 10000);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  for (int i = 0; i < 250 && !done(); ++i) ::Sleep(20);
  return done();
}

// Wine follows a link to a folder even when asked not to; a subfolder is therefore checked
// against its folder's listing after it was opened. A link that was there at the open and
// was swapped back for a real folder before the check must still be caught: what was opened
// is not the folder that the listing shows.
TEST_F(WindowsFiles, ASubfolderSwappedBackAfterItsLinkWasOpenedIsRefused) {
  if (!UnderWine()) GTEST_SKIP() << "the system does not follow a link that it is asked not to";
  ASSERT_TRUE(::CreateDirectoryW(W(L"elsewhere").c_str(), nullptr));
  Put(L"elsewhere\\secret.htm", "secret");
  ASSERT_TRUE(::CreateDirectoryW(W(L"real").c_str(), nullptr));
  if (!MakeLink(W(L"sub"), L"elsewhere", true)) GTEST_SKIP() << "no link can be made";
  using ToUnix = char*(CDECL*)(const wchar_t*);
  const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  ASSERT_NE(toUnix, nullptr);
  char* unixRoot = toUnix(wide_.c_str());
  ASSERT_NE(unixRoot, nullptr);
  const std::wstring root(unixRoot, unixRoot + std::strlen(unixRoot));
  ::HeapFree(::GetProcessHeap(), 0, unixRoot);
  bool swapped = false;
  SetSubfolderOpenedHookForTests([&](const Text& name) {
    if (name != "sub" || swapped) return;
    swapped = RunUnixCommand(L"cd '" + root + L"' && mv sub gone && mv real sub", [&] {
      return Attributes(L"gone") != INVALID_FILE_ATTRIBUTES &&
             Attributes(L"real") == INVALID_FILE_ATTRIBUTES;
    });
  });
  FileHandle folder;
  const std::error_code error = OpenSubfolder(top_.get(), "sub", folder);
  SetSubfolderOpenedHookForTests(nullptr);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(error, FileErrc::kIsSymbolicLink);
  EXPECT_FALSE(folder);
}

// The Unix name that Wine gives a path, or "".
std::string UnixNameOf(const std::wstring& path) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* name = toUnix ? toUnix(path.c_str()) : nullptr;
  if (name == nullptr) return "";
  const std::string text = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return text;
}

std::wstring Widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Under Wine a drive letter may stand for any Unix folder (a link in the prefix's dosdevices
// folder, as winecfg makes), and a folder's final path stops at the root of the deepest drive
// that holds it. A job on a drive mapped onto a subfolder of a held folder is refused. Where a
// drive's folder lies in the Unix tree is found for C: (the prefix's drive_c), and the Unix
// root has nothing above it.
TEST_F(WindowsFiles, AJobOnADriveMappedOntoASubfolderOfAHeldFolderIsRefused) {
  if (!UnderWine()) GTEST_SKIP() << "Windows shows a substituted drive's folders by their path";
  ASSERT_TRUE(::CreateDirectoryW(W(L"site").c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(W(L"site\\sub").c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(W(L"site\\sub\\deep").c_str(), nullptr));
  const std::string devices = UnixNameOf(L"C:\\");  // PREFIX/dosdevices/c:/
  const std::size_t cut = devices.rfind("/dosdevices/");
  ASSERT_NE(cut, std::string::npos) << devices;
  const std::string prefix = devices.substr(0, cut);
  const DWORD drives = ::GetLogicalDrives();
  wchar_t letter = L'Y';
  while (letter > L'D' && (drives & (1u << (letter - L'A')))) --letter;
  ASSERT_GT(letter, L'D');
  const std::wstring drive = std::wstring(1, letter) + L":\\";
  const std::wstring link = Widened(prefix) + L"/dosdevices/" +
                            static_cast<wchar_t>(letter - L'A' + L'a') + L":";
  struct Unlink {
    std::wstring link;
    ~Unlink() { RunUnixCommand(L"rm -f '" + link + L"'", [] { return true; }); }
  } unlink{link};
  // Mapped once Wine names the subfolder by the drive.
  const bool mapped =
      RunUnixCommand(L"ln -s '" + Widened(UnixNameOf(W(L"site\\sub"))) + L"' '" + link + L"'", [&] {
        FileHandle sub;
        if (OpenFolder(P("site\\sub"), sub)) return false;
        const std::optional<std::wstring> final = detail::FinalPathOf(detail::HandleOf(sub.get()));
        return final && final->starts_with(drive);
      });
  if (!mapped) GTEST_SKIP() << "no drive could be mapped here";
  // Another process's job holds the site: its hold is a named object of the session.
  FileHandle site;
  ASSERT_EQ(OpenFolder(P("site"), site), std::error_code());
  FolderIdentity identity;
  ASSERT_EQ(IdentifyFolder(site.get(), identity), std::error_code());
  wchar_t name[96];
  std::swprintf(name, sizeof name / sizeof name[0], L"Local\\Mirvane.Folder.Local.%016llx.%016llx",
                static_cast<unsigned long long>(identity.device),
                static_cast<unsigned long long>(identity.inode));
  const HANDLE hold = ::CreateMutexW(nullptr, FALSE, name);
  ASSERT_NE(hold, nullptr);
  FolderLock::State state;
  std::error_code error;
  EXPECT_FALSE(FolderLock::Take(P("site"), state, error));
  EXPECT_EQ(state, FolderLock::State::kBusy);
  const Text driveText(drive.begin(), drive.end());
  for (const Text& path : {driveText, driveText + "deep"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(FolderLock::Take(path, state, error));
    EXPECT_EQ(state, FolderLock::State::kBusy);
  }
  ::CloseHandle(hold);
  // An output folder on the drive cannot be told to lie outside the site.
  FileHandle onDrive;
  ASSERT_EQ(OpenFolder(driveText, onDrive), std::error_code());
  bool within = false;
  EXPECT_NE(FolderLiesWithin(onDrive.get(), identity, within), std::error_code());
  // What is above the roots of final paths.
  const auto above = [](const Text& root, FileHandle& up) {
    FileHandle folder;
    EXPECT_EQ(OpenFolder(root, folder), std::error_code()) << root;
    return detail::OpenAboveRoot(detail::HandleOf(folder.get()), up);
  };
  FileHandle up;
  EXPECT_EQ(above("Z:\\", up), detail::AboveRoot::kNothing);
  EXPECT_EQ(above(driveText, up), detail::AboveRoot::kUnknown);
  ASSERT_EQ(above("C:\\", up), detail::AboveRoot::kFound);
  FileHandle prefixFolder;
  using ToDos = WCHAR*(CDECL*)(const char*);
  const auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  WCHAR* prefixName = toDos(prefix.c_str());
  ASSERT_NE(prefixName, nullptr);
  const std::wstring prefixPath = prefixName;
  ::HeapFree(::GetProcessHeap(), 0, prefixName);
  ASSERT_EQ(OpenFolder(Text(prefixPath.begin(), prefixPath.end()), prefixFolder),
            std::error_code());
  FolderIdentity expected;
  FolderIdentity found;
  ASSERT_EQ(IdentifyFolder(prefixFolder.get(), expected), std::error_code());
  ASSERT_EQ(IdentifyFolder(up.get(), found), std::error_code());
  EXPECT_EQ(found.device, expected.device);
  EXPECT_EQ(found.inode, expected.inode);
  // The scratch folder on C: lies within the Wine prefix.
  ASSERT_EQ(FolderLiesWithin(site.get(), expected, within), std::error_code());
  EXPECT_TRUE(within);
}

}  // namespace
}  // namespace mirvane
