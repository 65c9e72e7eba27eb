// The firmware image's symbol policy, judged by nm: after the pre-link only the allow-list's
// names stay global, and no C runtime entry point, internal helper or weak copy escapes.
#include <cxxabi.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Symbol {
  char type;
  std::string name;
};

// Runs nm over the image; nothing when nm cannot be run.
std::optional<std::vector<Symbol>> image_globals() {
  std::string command = "nm --defined-only --extern-only " TALOVAR_FIRMWARE_IMAGE " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::vector<Symbol> symbols;
  char line[4096];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    char type = 0;
    char name[4096];
    // "<value> <type> <name>"
    if (sscanf(line, "%*s %c %4095s", &type, name) == 2) symbols.push_back({type, name});
  }
  if (pclose(pipe) != 0) return std::nullopt;
  return symbols;
}

std::vector<std::string> allowed_prefixes() {
  std::ifstream in(TALOVAR_FIRMWARE_EXPORTS);
  std::vector<std::string> prefixes;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::string word;
    for (char c : line) {
      if (c != ' ' && c != '\t') word += c;
    }
    if (!word.empty()) prefixes.push_back(word);
  }
  return prefixes;
}

// The name a reader sees: a C name as it is, a C++ name's first identifier once demangled
// (the namespace or the function).
std::string leading_identifier(const std::string& name) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  std::string text = status == 0 && demangled != nullptr ? demangled : name;
  free(demangled);
  size_t end = 0;
  while (end < text.size() && (isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
  return text.substr(0, end);
}

bool starts_with_any(const std::string& text, const std::vector<std::string>& prefixes) {
  for (const auto& prefix : prefixes) {
    if (text.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

class FirmwareSymbols : public ::testing::Test {
 protected:
  void SetUp() override {
    auto symbols = image_globals();
    if (!symbols) GTEST_SKIP() << "nm is not available on this machine; cannot list the image's symbols";
    for (const auto& s : *symbols) globals_[s.name] = s.type;
    ASSERT_FALSE(globals_.empty()) << "nm listed no global symbol in " TALOVAR_FIRMWARE_IMAGE;
  }
  std::map<std::string, char> globals_;
};

TEST_F(FirmwareSymbols, EveryGlobalIsOnTheAllowList) {
  const auto prefixes = allowed_prefixes();
  ASSERT_FALSE(prefixes.empty());
  std::vector<std::string> outside;
  for (const auto& [name, type] : globals_) {
    if (!starts_with_any(name, prefixes) && !starts_with_any(leading_identifier(name), prefixes)) {
      outside.push_back(name);
    }
  }
  EXPECT_TRUE(outside.empty()) << outside.size() << " globals outside the allow-list, e.g. "
                               << outside.front();
}

TEST_F(FirmwareSymbols, NoWeakDefinitionStaysGlobal) {
  // A weak global would let host code and firmware share one copy of an inline function. The
  // crash handler is weak on purpose: a test may replace it; so are the object store's lock
  // hooks, which the storage service replaces.
  for (const auto& [name, type] : globals_) {
    if (name == "quor_crash_handler" || name == "nvm3_lockBegin" || name == "nvm3_lockEnd") continue;
    EXPECT_TRUE(type != 'W' && type != 'V' && type != 'u') << name << " is global and weak";
  }
}

TEST_F(FirmwareSymbols, RuntimeEntryPointsAndInternalsAreHidden) {
  // Names that host code defines too, or that only the firmware's own objects call.
  for (const char* hidden : {"malloc", "calloc", "free", "printf", "snprintf", "puts", "main",
                             "abort", "_Znwm", "_ZdlPv", "vsnprintf_", "run_service",
                             "run_all_services", "_malloc_r"}) {
    EXPECT_EQ(globals_.count(hidden), 0u) << hidden << " is global in the image";
  }
  for (const auto& [name, type] : globals_) {
    EXPECT_NE(name.rfind("mbedtls_", 0), 0u) << name << " (third-party code) is global";
    EXPECT_NE(name.rfind("psa_", 0), 0u) << name << " (third-party code) is global";
  }
}

TEST_F(FirmwareSymbols, EntryPointsTheHostCallsStayGlobal) {
  for (const char* entry : {"quor_fw_main", "quor_fw_malloc", "quor_fw_free", "quor_thread_alloc",
                            "quor_init", "intercom_tx", "vApplicationKernelAssert",
                            "vApplicationGetIdleTaskMemory", "version_get_githash"}) {
    EXPECT_EQ(globals_.count(entry), 1u) << entry << " is not a global of the image";
  }
}

}  // namespace
