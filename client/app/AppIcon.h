#pragma once

class QPainter;
class QIcon;

/// The program's icon, drawn from the login picture's motif: a pebble bridge arching over
/// water under a pale sun, in a rounded square of the given size (pixels).
void paintAppIcon(QPainter &painter, int size);

/// The icon at the usual sizes, for windows and the taskbar.
QIcon appIcon();
