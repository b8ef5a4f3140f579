/*
 * Checks the limits of a fixed-size text, which takes up to 1023 characters and becomes empty when
 * it refuses one more, and the exact form in which a trace line reaches its hook.
 */
#include "core/fixed_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/trace.h"

namespace {

TEST(FixedText, RefusesTextThatDoesNotFitAndLeavesItEmpty) {
  core::FixedText t;
  ASSERT_TRUE(t.Format("%s/img", "abc"));
  EXPECT_STREQ(t.c_str(), "abc/img");

  const std::string fits(1023, 'x');
  EXPECT_TRUE(t.Assign(fits));
  EXPECT_EQ(t.str(), fits);

  const std::string tooLong(1024, 'y');
  EXPECT_FALSE(t.Assign(tooLong));
  EXPECT_TRUE(t.empty());

  ASSERT_TRUE(t.Assign("keep"));
  // 1023 + 1 characters is one too many, so the call must also wipe the earlier "keep".
  EXPECT_FALSE(t.Format("%s%s", fits.c_str(), "z"));
  EXPECT_TRUE(t.empty()) << "a cut path must never stay usable";
}

TEST(Trace, FileNameIsWhatFollowsTheLastSeparator) {
  EXPECT_STREQ(core::TraceFileName("C:\\src\\lorimet\\capture\\worker.cpp"), "worker.cpp");
  EXPECT_STREQ(core::TraceFileName("/src/lorimet/capture/worker.cpp"), "worker.cpp");
  EXPECT_STREQ(core::TraceFileName("worker.cpp"), "worker.cpp");
  EXPECT_STREQ(core::TraceFileName("dir\\"), "");
}

std::string g_lastLine;
// Copies the text, so the comparison does not depend on how long the caller's buffer lives.
void Capture(const char* line) { g_lastLine = line; }

TEST(Trace, LineCarriesPrefixFileLineAndValues) {
  core::SetTraceHook(&Capture);
  // TRACE_LOG has to stay on the very next line, because the expected text is built from this
  // number.
  const int line = __LINE__ + 1;
  TRACE_LOG("k值 %d ", 7);
  core::SetTraceHook(nullptr);
  EXPECT_EQ(g_lastLine, "[来自文件: (fixed_text_test.cpp) ,第 (" + std::to_string(line) +
                            ") 行]\t\t\t k值 7 \n");
  g_lastLine.clear();
  TRACE_LOG("pool init");
  EXPECT_TRUE(g_lastLine.empty()) << "without a hook every line is discarded";
}

}  // namespace
