// The resources of mirvane-cli.exe: the version of the project, the program icon, and a
// manifest that makes the program long-path aware and keeps the system's ANSI code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/Product.h"
#include "tests/cli/ProgramRunner.h"

namespace mirvane {
namespace {

// Reads the program file as data, without running it. Each test gets its own mapping in module_,
// opened before the test body and released after it; Resource looks entries up there and returns
// copies, so the strings don't depend on the mapping. The version test goes by the file's path
// through the version API instead.
class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = ::LoadLibraryExW(test::ProgramPath().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // Runs even when the assertion in SetUp has failed, so the handle may still be null here.
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  // The bytes of a resource, empty where there is none.
  std::string Resource(LPCWSTR type, LPCWSTR name) const {
    // FindResourceW takes the name before the type, the reverse of this method's parameters.
    const HRSRC found = ::FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    const HGLOBAL loaded = ::LoadResource(module_, found);
    const auto* bytes = static_cast<const char*>(::LockResource(loaded));
    // The length must be passed: resource bytes carry no guaranteed terminating null.
    return std::string(bytes, ::SizeofResource(module_, found));
  }
  HMODULE module_ = nullptr;
};

TEST_F(ProgramResources, VersionIsTheProjectVersion) {
  const std::wstring path = test::ProgramPath();
  DWORD handle = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  // VerQueryValueW hands out pointers into this buffer, so it has to outlive text and fixed.
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    // A missing entry becomes an empty string, and the comparison below fails instead of reading
    // through null.
    if (!::VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
      return std::string();
    const WideText wide(reinterpret_cast<const char16_t*>(value));
    return ToText(wide, CodePage::Utf8);
  };
  EXPECT_EQ(text(L"ProductVersion"), kVersion);
  EXPECT_EQ(text(L"FileVersion"), kVersion);
  EXPECT_EQ(text(L"ProductName"), "Mirvane");
  EXPECT_EQ(text(L"OriginalFilename"), "mirvane-cli.exe");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // High word, then low word: 0x00010002 gives "1.2". kVersion must therefore be exactly two
  // numbers without leading zeros.
  const std::string numbers = std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwProductVersionMS));
  EXPECT_EQ(numbers, kVersion);
}

TEST_F(ProgramResources, IconAndManifest) {
  EXPECT_FALSE(Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1)).empty());
  const std::string manifest = Resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty());
  // Matched as literal text, so another namespace prefix or added spacing in the manifest fails
  // here too.
  EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos);
  EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
            std::string::npos);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  // File names, arguments and the pages' fallback charset stay in the ANSI code page.
  EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos);
}

}  // namespace
}  // namespace mirvane
