#pragma once
// The port of a long operation's progress: the information label and the progress bar.

#include <string>

namespace v5::ports {

// The information label and the progress bar of the window that runs a long operation.
class ProgressOutput {
public:
    virtual ~ProgressOutput() = default;
    virtual void setLabel(const std::string& text) = 0;
    virtual void setMaximum(int maximum) = 0;
    virtual void setPosition(int position) = 0;
    virtual void setBarVisible(bool visible) = 0;
    // Lets the window process pending events; loaders call it after each update.
    virtual void pump() = 0;
};

}  // namespace v5::ports
