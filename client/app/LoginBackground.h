#pragma once

class QPainter;
class QRect;

/// Paints the login window's background: a calm sky over hills, a pebble bridge over water,
/// and the application's name. Drawn at run time, so it scales with the window and ships no
/// picture file.
void paintLoginBackground(QPainter &painter, const QRect &area);
