#pragma once

#include <string>

#include "components/Control.h"

// A picture on its parent's client area. The picture is one of the program's stored
// pictures, chosen by name. With Center it lies in the middle of the control, shifted by
// (control - picture) / 2 pixels truncated toward zero, so a larger picture is cut evenly
// (a 13 x 24 picture in a 13 x 17 control shows its rows 3 to 19); without, at the
// top-left corner. Whatever falls outside the control is cut off. With AutoSize the
// control takes the picture's size, whatever size it is given. When the control scales,
// its picture scales with it (drawn for that scale, not stretched), and so does the offset.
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

    // The picture takes the new scale first, so that an auto-sized control fits it.
    void ChangeScale(int Multiplier, int Divisor) override;

protected:
    void ConstrainSize(int& Width, int& Height) const override;

private:
    bool IsAutoSize = false;
    bool IsCentered = false;
    std::string PictureName;
    // The scale the control has taken so far, in lowest terms; the picture is shown at it.
    int ScaleMultiplier = 1;
    int ScaleDivisor = 1;
};
