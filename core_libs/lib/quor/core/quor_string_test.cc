/*
 * Tests the string API with gtest, using memmgr_get_free_heap to check which operations touch the
 * heap. The fixture allocates a fresh string for each test and frees it on teardown, and text()
 * copies the current contents into a std::string for comparison. Table-driven cases cover cutting
 * and trimming, and operations handed a pointer into the very string they change, both inline and
 * on the heap. A death test checks that out-of-range and null arguments exit with code 3 and print
 * the failed condition.
 */
#include "quor/core/quor_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "firmware_test.h"
#include "quor/core/quor_memmgr.h"

namespace {

class StringTest : public testing::Test {
 protected:
  void SetUp() override {
    talovar_test_log_to_stderr();
    string_ = quor_string_alloc();
  }
  void TearDown() override { quor_string_free(string_); }

  std::string text() const { return quor_string_get_cstr(string_); }

  QuorString* string_ = nullptr;
};

TEST_F(StringTest, UpToSixCharactersNeedNoHeapBuffer) {
  // This is measured after the fixture's allocation, so only the changes made below show up.
  const size_t empty = memmgr_get_free_heap();
  quor_string_set_str(string_, "123456");
  // Six characters plus the terminator fill the 7 inline bytes exactly.
  EXPECT_EQ(memmgr_get_free_heap(), empty);
  EXPECT_EQ(text(), "123456");

  quor_string_set_str(string_, "1234567");
  // A seventh character needs 8 bytes, which forces the first heap buffer.
  EXPECT_LT(memmgr_get_free_heap(), empty);
  EXPECT_EQ(text(), "1234567");

  quor_string_reset(string_);
  // Reset frees the heap buffer, so the free heap returns to its starting value.
  EXPECT_EQ(memmgr_get_free_heap(), empty);
  EXPECT_TRUE(quor_string_empty(string_));
}

TEST_F(StringTest, AppendingOneCharacterAtATimeGrowsRarely) {
  const size_t before = memmgr_get_free_heap();
  size_t changes = 0;
  size_t last = before;
  std::string expected;
  // Growth happens when the needed size reaches 8, 13, 20, 31, 47, 71, 107, 161 and 242 bytes.
  // That is nine times, within the bound checked below.
  for (int i = 0; i < 300; ++i) {
    quor_string_push_back(string_, static_cast<char>('a' + i % 26));
    expected.push_back(static_cast<char>('a' + i % 26));
    // An allocation is detected when the free heap changes after a push.
    if (memmgr_get_free_heap() != last) ++changes;
    last = memmgr_get_free_heap();
  }
  EXPECT_EQ(text(), expected);
  EXPECT_EQ(quor_string_size(string_), 300u);
  EXPECT_LE(changes, 12u);  // growth by half again: about log1.5(300 / 7) steps
}

struct CutCase {
  const char* operation;
  size_t index;
  size_t count;
  const char* expected;
};

TEST_F(StringTest, LeftRightAndMidClampToTheText) {
  // In this table, right uses index as its count and left uses count.
  const CutCase cases[] = {
      {"left", 0, 3, "abc"},         {"left", 0, 0, ""},         {"left", 0, 10, "abcdefghij"},
      {"left", 0, 99, "abcdefghij"}, {"right", 3, 0, "defghij"}, {"right", 0, 0, "abcdefghij"},
      {"right", 10, 0, ""},          {"right", 99, 0, ""},       {"mid", 2, 3, "cde"},
      {"mid", 8, 5, "ij"},           {"mid", 10, 1, ""},         {"mid", 0, 99, "abcdefghij"},
  };
  for (const auto& c : cases) {
    // Each case starts from the same ten characters, because the operations change the string in
    // place.
    quor_string_set_str(string_, "abcdefghij");
    const std::string operation = c.operation;
    if (operation == "left") quor_string_left(string_, c.count);
    if (operation == "right") quor_string_right(string_, c.index);
    if (operation == "mid") quor_string_mid(string_, c.index, c.count);
    EXPECT_EQ(text(), c.expected) << c.operation << " " << c.index << " " << c.count;
    EXPECT_EQ(quor_string_size(string_), std::string(c.expected).size());
  }
}

TEST_F(StringTest, TrimRemovesSetCharactersAtBothEndsOnly) {
  // Set characters in the middle survive, and only the ends are stripped.
  const std::pair<const char*, const char*> cases[] = {
      {" \n\t \r\n", ""}, {"  ab c\r\n", "ab c"}, {"abc", "abc"}, {"\n a \n b \n", "a \n b"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    quor_string_set_str(string_, input);
    quor_string_trim(string_, " \t\r\n");
    EXPECT_EQ(text(), expected) << testing::PrintToString(input);
  }
}

TEST_F(StringTest, SearchFromAStartUpToOnePastTheEnd) {
  quor_string_set_str(string_, "key=value=1");
  EXPECT_EQ(quor_string_search_char(string_, '=', 0), 3u);
  EXPECT_EQ(quor_string_search_char(string_, '=', 4), 9u);
  EXPECT_EQ(quor_string_search_char(string_, '#', 0), QUOR_STRING_NOT_FOUND);
  // A start of 11 equals the size, which is allowed and searches nothing.
  EXPECT_EQ(quor_string_search_char(string_, '1', 11), QUOR_STRING_NOT_FOUND);
  EXPECT_EQ(quor_string_search_str(string_, "value", 0), 4u);
  EXPECT_EQ(quor_string_search_str(string_, "value", 5), QUOR_STRING_NOT_FOUND);
  // An empty needle matches at the start position, even when that position is the end.
  EXPECT_EQ(quor_string_search_str(string_, "", 11), 11u);
}

TEST_F(StringTest, PrintfProducesTheWholeTextWhateverItsLength) {
  const std::string hundred(100, 'x');
  // One hundred characters is far past the inline size, so vprintf takes its heap path.
  EXPECT_EQ(quor_string_printf(string_, "%s", hundred.c_str()), 100);
  EXPECT_EQ(text(), hundred);
  EXPECT_EQ(quor_string_size(string_), 100u);

  // A 5-character result takes the stack path and is copied into the existing heap buffer.
  EXPECT_EQ(quor_string_printf(string_, "%d-%s", 42, "ok"), 5);
  EXPECT_EQ(text(), "42-ok");
  // Width padding counts toward the returned length: 99 spaces plus the digit.
  EXPECT_EQ(quor_string_printf(string_, "%100d", 7), 100);
  EXPECT_EQ(text(), std::string(99, ' ') + "7");
}

TEST_F(StringTest, AppendingMayReadTheStringItself) {
  quor_string_set_str(string_, "abcdefgh");
  // Appending a string to itself grows the buffer while reading from it.
  quor_string_cat(string_, string_);
  EXPECT_EQ(text(), "abcdefghabcdefgh");
  // cat_printf formats into a separate string, so the argument can point at the text being
  // extended.
  EXPECT_EQ(quor_string_cat_printf(string_, "<%s>", quor_string_get_cstr(string_)), 18);
  EXPECT_EQ(text(), "abcdefghabcdefgh<abcdefghabcdefgh>");
  // Taking 3 characters from offset 2 of its own text leaves "cde".
  quor_string_set_n(string_, string_, 2, 3);
  EXPECT_EQ(text(), "cde");
}

// Each operation that takes a `const char*` may be handed text from inside the string it
// changes, short (inline) or long (heap), with and without growing.
struct OwnTextCase {
  const char* name;
  const char* start;
  void (*apply)(QuorString* s);
  const char* expected;
};

// In "replace_at with its own tail", "bc" is replaced by "fgh", read from offset 5, which gives a
// + fgh + defgh.
const OwnTextCase kOwnTextCases[] = {
    {"replace_at inserts a copy of the whole text", "abcdefgh",
     [](QuorString* s) { quor_string_replace_at(s, 0, 0, quor_string_get_cstr(s)); },
     "abcdefghabcdefgh"},
    {"replace_at with its own tail", "abcdefgh",
     [](QuorString* s) { quor_string_replace_at(s, 1, 2, quor_string_get_cstr(s) + 5); },
     "afghdefgh"},
    {"replace_at in an inline text", "abc",
     [](QuorString* s) { quor_string_replace_at(s, 3, 0, quor_string_get_cstr(s)); }, "abcabc"},
    {"printf growing from a heap text", "xxxxxxxx",
     [](QuorString* s) { quor_string_printf(s, "x%s", quor_string_get_cstr(s)); }, "xxxxxxxxx"},
    {"printf growing from an inline text", "abc",
     [](QuorString* s) { quor_string_printf(s, "%s-%s-%s", quor_string_get_cstr(s),
                                            quor_string_get_cstr(s), quor_string_get_cstr(s)); },
     "abc-abc-abc"},
    {"printf shrinking", "abcdefghij",
     [](QuorString* s) { quor_string_printf(s, "<%.3s>", quor_string_get_cstr(s) + 4); },
     "<efg>"},
    {"printf whose format is the text", "%d%%",
     [](QuorString* s) { quor_string_printf(s, quor_string_get_cstr(s), 7); }, "7%"},
    {"set_str from its own middle", "abcdefghij",
     [](QuorString* s) { quor_string_set_str(s, quor_string_get_cstr(s) + 6); }, "ghij"},
    {"cat_str of itself", "abcd",
     [](QuorString* s) { quor_string_cat_str(s, quor_string_get_cstr(s)); }, "abcdabcd"},
    {"trim with its own characters", "xyabcyx",
     [](QuorString* s) { quor_string_trim(s, quor_string_get_cstr(s) + 5); }, "abc"},
};

TEST_F(StringTest, OperationsGivenTheirOwnTextGiveTheRightResult) {
  for (const OwnTextCase& c : kOwnTextCases) {
    // The same fixture string is reused, so each case starts by resetting its text.
    quor_string_set_str(string_, c.start);
    c.apply(string_);
    EXPECT_EQ(text(), c.expected) << c.name;
    EXPECT_EQ(quor_string_size(string_), strlen(c.expected)) << c.name;
  }
}

TEST_F(StringTest, ReplaceAtShrinksAndGrows) {
  quor_string_set_str(string_, "hello world");
  // Replacing 5 characters with 13 grows the string from 11 to 19.
  quor_string_replace_at(string_, 6, 5, "there, friend");
  EXPECT_EQ(text(), "hello there, friend");
  quor_string_replace_at(string_, 0, 6, "");
  EXPECT_EQ(text(), "there, friend");
  quor_string_replace_at(string_, 13, 0, "!");
  EXPECT_EQ(text(), "there, friend!");
}

TEST_F(StringTest, SetNTakesAtMostWhatIsThere) {
  QuorString* source = quor_string_alloc_set_str("0123456789");
  // Offset 7 of a 10-character source leaves 3 characters, so the length of 100 is clamped.
  quor_string_set_n(string_, source, 7, 100);
  EXPECT_EQ(text(), "789");
  // An offset equal to the size is allowed and gives an empty string.
  quor_string_set_n(string_, source, 10, 1);
  EXPECT_EQ(text(), "");
  quor_string_free(source);
}

TEST_F(StringTest, MoveHandsOverTheText) {
  // Both an inline and a heap-backed source are moved.
  for (const char* moved : {"short", "a text too long to live inline"}) {
    const size_t before = memmgr_get_free_heap();
    QuorString* source = quor_string_alloc_set_str(moved);
    quor_string_move(string_, source);
    EXPECT_EQ(text(), moved);
    quor_string_reset(string_);
    // The free heap matching its starting value shows that move and reset together released the
    // source's shell and any buffer it handed over.
    EXPECT_EQ(memmgr_get_free_heap(), before) << moved;
  }
}

TEST_F(StringTest, ComparisonsAndPrefixes) {
  quor_string_set_str(string_, "abc");
  QuorString* other = quor_string_alloc_set_str("abd");
  EXPECT_LT(quor_string_cmp(string_, other), 0);
  EXPECT_GT(quor_string_cmp_str(other, "abc"), 0);
  EXPECT_EQ(quor_string_cmp_str(string_, "abc"), 0);
  EXPECT_FALSE(quor_string_equal(string_, other));
  EXPECT_TRUE(quor_string_equal_str(string_, "abc"));
  EXPECT_FALSE(quor_string_equal_str(string_, "ab"));
  // An empty prefix matches any string.
  EXPECT_TRUE(quor_string_start_with(string_, ""));
  EXPECT_TRUE(quor_string_start_with(string_, "ab"));
  EXPECT_FALSE(quor_string_start_with(string_, "abcd"));
  quor_string_set(other, string_);
  // Equal contents give equal hashes.
  EXPECT_EQ(quor_string_hash(other), quor_string_hash(string_));
  quor_string_free(other);
}

using StringDeathTest = StringTest;

TEST_F(StringDeathTest, OutOfRangeArgumentsStopWithTheFailedCondition) {
  quor_string_set_str(string_, "abc");
  // Each failed check exits with code 3 and prints its condition, which the regex here matches.
  EXPECT_EXIT(quor_string_get_char(string_, 3), testing::ExitedWithCode(3), "index < string->size");
  EXPECT_EXIT(quor_string_search_char(string_, 'a', 4), testing::ExitedWithCode(3),
              "start <= string->size");
  // Position 2 leaves only 1 character, so a length of 2 is out of range.
  EXPECT_EXIT(quor_string_replace_at(string_, 2, 2, "x"), testing::ExitedWithCode(3),
              "length <= string->size - position");
  EXPECT_EXIT(quor_string_set_str(string_, nullptr), testing::ExitedWithCode(3), "text != nullptr");
  EXPECT_EXIT(quor_string_size(nullptr), testing::ExitedWithCode(3), "string != nullptr");
}

}  // namespace
