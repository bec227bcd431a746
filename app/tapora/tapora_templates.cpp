#include "app/tapora/tapora_templates.h"

#include <QFile>
#include <QIcon>
#include <QImage>

#include "app/tapora/resource_ids.h"
#include "dialogs/resources.h"
#include "dialogs/templates.h"

namespace corvane::tapora {

using namespace dialogs;

namespace {

DialogTemplate MainDialogTemplate() {
  DialogTemplate t;
  t.id = IDD_TAPORA_DIALOG;
  t.caption = u"RFID Demo";
  t.font_name = u"MS Sans Serif";
  t.point_size = 8;
  t.cx = 162;
  t.cy = 182;
  // Closing from the caption is the OK button; the window stands for the program.
  t.style = kCaption | kCaptionOkButton | kAppWindow;
  t.controls = {
      Control(ControlKind::kBitmap, IDC_STATIC, u"", 7, 4, 148, 30, kNoStyle, IDB_BANNER),
      Control(ControlKind::kEdit, IDC_REPORT, u"", 5, 19, 152, 101,
              kMultiline | kAutoVScroll | kAutoHScroll | kBorder | kVScroll | kTabStop),
      Control(ControlKind::kCheckBox, IDC_SCAN_ISO15693, u"Scan for ISO 15693 cards", 5, 126, 152, 10, kTabStop),
      Control(ControlKind::kBitmap, IDC_SETTINGS_ICON, u"", 30, 142, 32, 30, kNotify, IDB_SETTINGS),
      Control(ControlKind::kBitmap, IDC_READER_ICON, u"", 106, 142, 32, 30, kNotify, IDB_READER),
      Control(ControlKind::kBitmap, IDC_BUSY_ICON, u"", 106, 142, 32, 30, kHidden, IDB_BUSY),
  };
  return t;
}

DialogTemplate SettingsDialogTemplate() {
  DialogTemplate t;
  t.id = IDD_SETTINGS;
  t.caption = u"Settings";
  t.font_name = u"MS Shell Dlg";
  t.point_size = 8;
  t.cx = 165;
  t.cy = 169;
  t.style = kCaption | kSystemMenu;
  ControlTemplate application = Control(ControlKind::kComboBox, IDC_APPLICATION, u"", 83, 107, 75, 139,
                                        kSort | kVScroll | kAutoHScroll | kTabStop);
  application.items = {u"1TIC.ICA", u"3MTR.ICA"};
  t.controls = {
      Control(ControlKind::kStatic, IDC_STATIC, u"Maximum scan duration (seconds):", 7, 12, 120, 8),
      Control(ControlKind::kEdit, IDC_SCAN_DURATION, u"", 127, 11, 31, 13, kBorder | kNumber | kAutoHScroll | kTabStop),
      Control(ControlKind::kCheckBox, IDC_RAW_DISPLAY, u"Display raw card data", 7, 28, 96, 10, kGroup | kTabStop),
      Control(ControlKind::kRadioButton, IDC_SAM_NONE, u"None", 15, 57, 80, 10, kGroup | kTabStop),
      Control(ControlKind::kRadioButton, IDC_SAM0, u"SAM0", 15, 70, 80, 10),
      Control(ControlKind::kRadioButton, IDC_SAM1, u"SAM1", 15, 83, 80, 10),
      Control(ControlKind::kGroupBox, IDC_STATIC, u"Security", 7, 47, 106, 51, kGroup),
      Control(ControlKind::kStatic, IDC_STATIC, u"Calypso ApplicationID:", 7, 108, 76, 8),
      application,
      Control(ControlKind::kCheckBox, IDC_ASSUME_REV2, u"Assume Rev2 for all cards", 7, 125, 104, 10, kTabStop),
      Control(ControlKind::kPushButton, IDCANCEL, u"Cancel", 24, 144, 50, 14, kTabStop),
      Control(ControlKind::kDefPushButton, IDOK, u"OK", 90, 144, 50, 14, kTabStop),
  };
  return t;
}

}  // namespace

void RegisterTaporaTemplates() {
  RegisterDialogTemplate(MainDialogTemplate());
  RegisterDialogTemplate(SettingsDialogTemplate());
}

void RegisterTaporaResources() {
  // The build compiles the generated pictures in as Qt resources under
  // :/tapora; a build without them shows empty pictures, which still take taps.
  const struct {
    int id;
    const char* file;
  } bitmaps[] = {{IDB_BANNER, ":/tapora/bitmap130.png"},
                 {IDB_SETTINGS, ":/tapora/bitmap131.png"},
                 {IDB_READER, ":/tapora/bitmap132.png"},
                 {IDB_BUSY, ":/tapora/bitmap133.png"}};
  for (const auto& bitmap : bitmaps) {
    QImage image(QString::fromLatin1(bitmap.file));
    if (!image.isNull()) RegisterBitmap(bitmap.id, image);
  }
  QIcon icon;
  for (const char* file : {":/tapora/icon128_32.png", ":/tapora/icon128_16.png"}) {
    const QString path = QString::fromLatin1(file);
    if (QFile::exists(path)) icon.addFile(path);
  }
  if (!icon.isNull()) RegisterIcon(IDR_MAINFRAME, icon);
}

}  // namespace corvane::tapora
