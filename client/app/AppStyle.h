#pragma once

class QApplication;

/// The application's one look: Fusion with a light, calm palette, a CJK-capable font and a
/// small style sheet for panels, buttons, tabs and the login card. Applied once at start-up.
void applyAppStyle(QApplication &app);
