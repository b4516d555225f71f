/*
 * Tests the message box with and without an answer hook, and capture standard error each time to
 * check what the box printed. With no hook, each button set answers its first button. A recording
 * hook sees the text, caption and type unchanged and picks the answer, and a hook answer of 0
 * falls back to the first button.
 */
#include "platform/plat_box.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct Seen { std::string text, caption; unsigned type; int calls; } seen;
int answer;

int recordHook(void *, const char *text, const char *caption, unsigned type)
{
    seen.text = text;
    seen.caption = caption;
    seen.type = type;
    seen.calls++;
    return answer;
}

TEST(PlatBox, DefaultAnswerIsTheFirstButton)
{
    struct Case { const char *name; unsigned type; int button; } kCases[] = {
        {"ok", PLAT_MB_OK | PLAT_MB_ICONINFO, PLAT_ID_OK},
        {"ok/cancel", PLAT_MB_OKCANCEL, PLAT_ID_OK},
        {"abort/retry/ignore", PLAT_MB_ABORTRETRYIGNORE | PLAT_MB_SYSTEMMODAL, PLAT_ID_ABORT},
        {"yes/no/cancel", PLAT_MB_YESNOCANCEL, PLAT_ID_YES},
        {"yes/no", PLAT_MB_YESNO, PLAT_ID_YES},
        {"retry/cancel", PLAT_MB_RETRYCANCEL, PLAT_ID_RETRY},
        {"cancel/try/continue", PLAT_MB_CANCELTRYCONTINUE, PLAT_ID_CANCEL},
        {"unknown set", 0xE, PLAT_ID_OK},
    };
    // The hook is process-wide state, so it is cleared before the default answers are relied on.
    platBoxSetHook(nullptr);
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(platBox(nullptr, "body", "Title", c.type), c.button);
        // The body gets a line end added because "body" has none.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Title]\nbody\n");
    }
}

TEST(PlatBox, HookChoosesAndSeesTheBox)
{
    // Resets the recorder, and the next check requires that no earlier hook was left installed.
    seen = {};
    answer = PLAT_ID_RETRY;
    EXPECT_EQ(platBoxSetHook(recordHook), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(platBox(nullptr, "line one\n", "Cap", PLAT_MB_ABORTRETRYIGNORE), PLAT_ID_RETRY);
    // No second line end is added, because the text already ends with one.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Cap]\nline one\n");
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.text, "line one\n");
    EXPECT_EQ(seen.caption, "Cap");
    EXPECT_EQ(seen.type, (unsigned)PLAT_MB_ABORTRETRYIGNORE);

    answer = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(platBox(nullptr, "", "C", PLAT_MB_YESNO), PLAT_ID_YES);
    testing::internal::GetCapturedStderr();
    // Removing the hook hands back the recorder and leaves no hook for later tests.
    EXPECT_EQ(platBoxSetHook(nullptr), recordHook);
}

} // namespace
