// GoogleTest entry point for every test executable of the project.
//
// The simulated machine and the firmware are process-wide and have no shutdown, so each test
// must run in a process of its own. ctest already starts one process per test; when a person
// runs a test binary directly and it selects several tests, this main forks once per test and
// gathers the results.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// GoogleTest's filter syntax: positive patterns, then optionally '-' and negative patterns,
// each list separated by ':'.
bool MatchesAny(const std::string& name, const std::string& patterns) {
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(':', start);
    if (end == std::string::npos) end = patterns.size();
    const std::string p = patterns.substr(start, end - start);
    if (!p.empty() && fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool Selected(const std::string& name) {
  const std::string filter = GTEST_FLAG_GET(filter);
  const size_t dash = filter.find('-');
  std::string positive = filter.substr(0, dash);
  const std::string negative = dash == std::string::npos ? "" : filter.substr(dash + 1);
  if (positive.empty()) positive = "*";
  if (!MatchesAny(name, positive) || MatchesAny(name, negative)) return false;
  return GTEST_FLAG_GET(also_run_disabled_tests) || name.find("DISABLED_") == std::string::npos;
}

std::vector<std::string> SelectedTests() {
  std::vector<std::string> names;
  const auto* unit = ::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit->total_test_suite_count(); ++i) {
    const auto* suite = unit->GetTestSuite(i);
    for (int j = 0; j < suite->total_test_count(); ++j) {
      const std::string name = std::string(suite->name()) + "." + suite->GetTestInfo(j)->name();
      if (Selected(name)) names.push_back(name);
    }
  }
  return names;
}

bool IsDeathTestChild(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).find("internal_run_death_test") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");

  if (IsDeathTestChild(argc, argv) || GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  const auto tests = SelectedTests();
  if (tests.size() <= 1) return RUN_ALL_TESTS();

  int failed = 0;
  std::vector<std::string> failures;
  for (const auto& name : tests) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      GTEST_FLAG_SET(filter, name);
      const int rc = RUN_ALL_TESTS();
      std::fflush(nullptr);
      _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
      failures.push_back(name);
    }
  }
  std::printf("\n%zu passed, %d failed\n", tests.size() - failed, failed);
  for (const auto& f : failures) std::printf("FAILED: %s\n", f.c_str());
  return failed == 0 ? 0 : 1;
}

