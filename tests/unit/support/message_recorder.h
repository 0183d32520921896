// Stands in for MessageBoxA in unit tests: records every box the code under
// test shows and answers from a script (IDOK when the script is empty).
//
//   MessageRecorder recorder;            // installs itself in Platform
//   recorder.Answer(IDNO);               // the next box is answered No
//   ... code under test ...
//   ASSERT_EQ(1u, recorder.Boxes().size());
//   EXPECT_EQ("text", recorder.Boxes()[0].text);
#pragma once

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

struct RecordedBox {
    HWND owner;
    std::string text;
    std::string caption;
    UINT style;
};

class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();

    void Answer(int answer) { answers_.push_back(answer); }
    const std::vector<RecordedBox>& Boxes() const { return boxes_; }
    void Clear() { boxes_.clear(); }

private:
    static int WINAPI Record(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

    std::vector<RecordedBox> boxes_;
    std::deque<int> answers_;
};
