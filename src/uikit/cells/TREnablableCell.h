#pragma once

// A cell that can be shown disabled: lists that honour it refuse to
// select a disabled row.
class TREnablableCell {
public:
    virtual ~TREnablableCell() = default;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};
