// The shared library exports exactly the C interface of its header, under
// the plain names, and nothing else.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "public_headers.h"

namespace {

// Collects every identifier written as "KXBERT_CALL name(" in each listed public header; for
// example, "KXBERT_CALL APIConnect (" yields APIConnect. A header that cannot be opened adds
// nothing.
std::set<std::string> headerExports() {
  std::set<std::string> names;
  for (const char* path : {KXBERT_PUBLIC_HEADERS}) {
    std::ifstream header(path);
    std::stringstream text;
    text << header.rdbuf();
    const std::string s = text.str();
    const std::regex declaration(R"(KXBERT_CALL\s+(\w+)\s*\()");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), declaration); it != std::sregex_iterator(); ++it) {
      names.insert((*it)[1]);
    }
  }
  return names;
}

std::set<std::string> libraryExports() {
  // --defined-only leaves out symbols the library merely imports, so only what it exports is
  // compared.
  const std::string command = std::string("nm -D --defined-only ") + KXBERT_SHARED_LIBRARY;
  std::set<std::string> names;
  FILE* pipe = ::popen(command.c_str(), "r");
  // If nm cannot be started, the set stays empty and the equality below fails.
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    // Lines with fewer than three fields carry no address, type and name, and are skipped.
    if (!(fields >> address >> type >> name)) continue;
    if (type == "A") continue;  // version nodes
    // Drops a version suffix: "name@tag" becomes "name". A name without '@' stays whole, since
    // find returns npos.
    names.insert(name.substr(0, name.find('@')));
  }
  ::pclose(pipe);
  return names;
}

TEST(SharedLibrary, ExportsExactlyTheHeadersFunctions) {
  const auto declared = headerExports();
  // Guards against a header pattern that matches nothing, which could otherwise equal an empty
  // library set.
  ASSERT_TRUE(declared.count("APIConnect") && declared.count("APIMonitor") && declared.count("KXBert_LastFailure"));
  EXPECT_EQ(libraryExports(), declared);
}

TEST(SharedLibrary, LoadsAndAnswersBeforeAnyConnect) {
  void* library = ::dlopen(KXBERT_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using Revision = double (*)();
  auto revision = reinterpret_cast<Revision>(::dlsym(library, "APIGetAPIRev"));
  ASSERT_NE(revision, nullptr);
  EXPECT_EQ(revision(), 2.6);
  using ReadBoardId = std::uint32_t (*)(std::uint32_t);
  auto readBoardId = reinterpret_cast<ReadBoardId>(::dlsym(library, "APIReadBoardID"));
  ASSERT_NE(readBoardId, nullptr);
  // Instance 40 never connected, so a freshly loaded library must answer 0.
  EXPECT_EQ(readBoardId(40), 0u);
  // A mangled C++ symbol must stay hidden, so only the plain C names are exported.
  EXPECT_EQ(::dlsym(library, "_ZN6kxbert10KXBert_API10APIConnectEPKc"), nullptr);
  ::dlclose(library);
}

}  // namespace
