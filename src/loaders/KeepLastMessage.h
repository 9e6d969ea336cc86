#pragma once
// An activity log that passes every line on and keeps the message of the last line of one
// fixed text: a refresh of one record reports why it failed from what its merge logged.

#include <string>

#include "ports/ActivityLog.h"

namespace v5::loaders {

class KeepLastMessage : public ports::ActivityLog {
public:
    KeepLastMessage(ports::ActivityLog& next, std::string text) : next_(next), text_(std::move(text)) {}
    void add(const std::string& title, const std::string& description) override {
        if (auto at = title.find(text_); at != std::string::npos) last = title.substr(at + text_.size());
        next_.add(title, description);
    }
    std::string last;  // the message of the last line of the text

private:
    ports::ActivityLog& next_;
    std::string text_;  // the line's fixed text, the message follows it
};

}  // namespace v5::loaders
