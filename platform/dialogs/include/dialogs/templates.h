// Dialog templates: what a dialog and its controls look like, as data.
// Positions and sizes are in dialog units (a quarter of the dialog font's
// average character width across, an eighth of its height down), so a
// dialog keeps its proportions whatever font and screen it meets.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::dialogs {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_STATIC = -1;  // a control that nobody addresses

enum class ControlKind {
  kStatic,        // a line of text
  kBitmap,        // a picture of a bitmap resource
  kIcon,          // a picture of an icon resource
  kEdit,          // text entry, one line or several (Style::kMultiline)
  kCheckBox,      // automatic check box
  kRadioButton,   // automatic radio button
  kGroupBox,      // a captioned frame around other controls
  kComboBox,      // drop-down combo box: an edit field with a list
  kDropDownList,  // drop-down list: a list without an edit field
  kPushButton,
  kDefPushButton,  // the button that Enter presses
};

// Control styles; combine with |.
enum Style : uint32_t {
  kNoStyle = 0,
  kTabStop = 1u << 0,  // reached with the Tab key
  kGroup = 1u << 1,    // starts a group (ends the previous radio group)
  kHidden = 1u << 2,   // not shown at first
  kDisabled = 1u << 3,
  kBorder = 1u << 4,
  kVScroll = 1u << 5,       // vertical scroll bar
  kHScroll = 1u << 6,       // horizontal scroll bar
  kMultiline = 1u << 7,     // edit: several lines
  kReadOnly = 1u << 8,      // edit: shown, not typed into
  kNumber = 1u << 9,        // edit: digits only
  kAutoHScroll = 1u << 10,  // edit: text runs on to the right instead of wrapping
  kAutoVScroll = 1u << 11,  // edit: scrolls down while typing (multi-line edits always do)
  kSort = 1u << 12,         // combo box: list kept sorted
  kNotify = 1u << 13,       // picture or text: taps are reported as commands
};

struct ControlTemplate {
  ControlKind kind = ControlKind::kStatic;
  int id = IDC_STATIC;
  std::u16string text;               // caption; unused by pictures and edits
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  uint32_t style = kNoStyle;
  int resource = 0;                   // bitmap or icon of a picture
  std::vector<std::u16string> items;  // initial list of a combo box
};

// One control of a template, its values in the order a resource script
// writes them.
inline ControlTemplate Control(ControlKind kind, int id, std::u16string text, int x, int y, int cx, int cy,
                               uint32_t style = kNoStyle, int resource = 0) {
  ControlTemplate control;
  control.kind = kind;
  control.id = id;
  control.text = std::move(text);
  control.x = x;
  control.y = y;
  control.cx = cx;
  control.cy = cy;
  control.style = style;
  control.resource = resource;
  return control;
}

// Window styles of a dialog.
enum DialogStyle : uint32_t {
  kNoDialogStyle = 0,
  kCaption = 1u << 0,          // a title bar with the caption
  kSystemMenu = 1u << 1,       // a close button in the title bar (Cancel)
  kCaptionOkButton = 1u << 2,  // an OK button in the title bar: closing means OK
  kAppWindow = 1u << 3,        // stands for the program in the task bar
};

struct DialogTemplate {
  int id = 0;
  std::u16string caption;
  std::u16string font_name;
  int point_size = 8;
  int cx = 0, cy = 0;  // dialog units
  uint32_t style = kCaption;
  std::vector<ControlTemplate> controls;  // in tab order
};

// Templates are found by id, as resources are. Registering an id again
// replaces the template.
void RegisterDialogTemplate(DialogTemplate dialogTemplate);
const DialogTemplate* FindDialogTemplate(int id);

}  // namespace corvane::dialogs
