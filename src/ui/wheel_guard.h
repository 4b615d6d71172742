#pragma once

class QWidget;

// Spin boxes and choice boxes under root take the mouse wheel only when they have the focus
// (clicked or tabbed into); otherwise the wheel scrolls what holds them, so scrolling a page
// past a field never changes its value. Fields added to root later are not covered.
void wheel_only_when_focused(QWidget *root);
