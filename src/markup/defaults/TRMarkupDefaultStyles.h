#pragma once

#include <memory>

#include "markup/style/MUAnnotationStyle.h"

class MUAnnotation;
class MUContainerView;
class TRSettingsDAO;

// The four styles the markup editor copies into new annotations. They are
// built from the settings when the editor opens, follow the user's style
// edits of the selected annotation, and are written back when it closes, so
// the last choices are the next run's defaults.
class TRMarkupDefaultStyles {
public:
    // The settings are not owned; the shared settings when none are given.
    explicit TRMarkupDefaultStyles(TRSettingsDAO* settings = nullptr);

    // Lines, arrows, measures and open hand-drawn strokes; contrast border.
    const std::shared_ptr<MUAnnotationStyle>& defaultLineStyle() const { return line_; }
    // Boxes, polygons, circles and closed hand-drawn areas.
    const std::shared_ptr<MUAnnotationStyle>& defaultAreaStyle() const { return area_; }
    // Text boxes: the localised default text, text border.
    const std::shared_ptr<MUAnnotationStyle>& defaultTextStyle() const { return text_; }
    // The ink of the hand-drawing overlay; opacity 1.
    const std::shared_ptr<MUAnnotationStyle>& defaultHandDrawStyle() const { return handDraw_; }

    // Makes each missing style from the settings; line widths below 1 take
    // the canvas's suggested width (4 without a canvas).
    void loadDefaultStylesFromSettingDAO(const MUContainerView* canvas);
    // After a colour, opacity, line width or text size change of the
    // selected annotation: its values of those become the defaults of its
    // kind (nothing for nil or a kind the editor does not make).
    void updateSelectedAnnotationStyleToDefaultStyle(const MUAnnotation* selected);
    // Writes each existing style to the settings; a style without a colour
    // removes that colour's key.
    void saveDefaultStylesToSettingDAO() const;

private:
    TRSettingsDAO& settings() const;

    TRSettingsDAO* settings_;
    std::shared_ptr<MUAnnotationStyle> line_;
    std::shared_ptr<MUAnnotationStyle> area_;
    std::shared_ptr<MUAnnotationStyle> text_;
    std::shared_ptr<MUAnnotationStyle> handDraw_;
};
