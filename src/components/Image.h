#pragma once

#include <string>

#include "components/Control.h"

// A picture on its parent's client area. The picture is one of the program's stored
// pictures, chosen by name. With Center it lies in the middle of the control, shifted by
// (control - picture) / 2 pixels truncated toward zero, so a larger picture is cut evenly
// (a 13 x 24 picture in a 13 x 17 control shows its rows 3 to 19); without, at the
// top-left corner. Whatever falls outside the control is cut off. With AutoSize the
// control takes the picture's size, whatever size it is given.
class TImage : public TControl {
public:
    explicit TImage(TComponent* Owner);

    // Throws Exception when the program has no picture of that name.
    void LoadPicture(const std::string& Name);
    int PictureWidth() const;
    int PictureHeight() const;

    bool AutoSize() const { return IsAutoSize; }
    void SetAutoSize(bool AutoSize);

    bool Center() const { return IsCentered; }
    void SetCenter(bool Center);

protected:
    void ConstrainSize(int& Width, int& Height) const override;

private:
    bool IsAutoSize = false;
    bool IsCentered = false;
};
