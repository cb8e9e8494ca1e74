// A user-message interface for tests: records every box, hint, busy change
// and quit request, and answers questions from a queue (No when it is empty).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "genealogy/usermessages.h"

namespace kinfold::test {

// Lets a test play the user without showing or waiting for anything. The test queues replies in
// answers, runs the code that talks to this interface, then reads the public lists in call order.
// Only showMessage returns a value, so it alone draws on the queue.
class RecordingMessages final : public genealogy::UserMessages {
public:
    struct Box {
        std::string text;
        std::string caption;
        genealogy::MessageStyle style;
    };

    genealogy::Answer showMessage(std::string_view text, std::string_view caption,
                                  genealogy::MessageStyle style) override
    {
        // Copies the text, since the views may not outlive the call.
        boxes.push_back({std::string(text), std::string(caption), style});
        // An Ok box takes nothing from the queue: with Yes queued, an Ok box and then a YesNo box
        // return Ok, then Yes.
        if (style.buttons == genealogy::Buttons::Ok)
            return genealogy::Answer::Ok;
        // The reply is not checked against the buttons offered.
        if (!answers.empty()) {
            genealogy::Answer a = answers.front();
            answers.pop_front();
            return a;
        }
        // Button sets other than YesNo fall back to Cancel.
        return style.buttons == genealogy::Buttons::YesNo ? genealogy::Answer::No
                                                          : genealogy::Answer::Cancel;
    }
    void showHint(std::string_view text) override { hints.emplace_back(text); }
    void setBusy(bool b) override { busy.push_back(b); }
    void requestQuit(int code) override { quitCodes.push_back(code); }
    void closeFamilyWindows() override { ++familyWindowCloses; }

    // The texts of the boxes shown, in order.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Box& b : boxes)
            out.push_back(b.text);
        return out;
    }
    // Queued answers stay for later boxes.
    void clear()
    {
        boxes.clear();
        hints.clear();
        busy.clear();
        quitCodes.clear();
    }

    std::deque<genealogy::Answer> answers;
    std::vector<Box> boxes;
    std::vector<std::string> hints;
    std::vector<bool> busy;
    std::vector<int> quitCodes;
    int familyWindowCloses = 0;
};

}  // namespace kinfold::test
