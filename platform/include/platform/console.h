// Console stand-ins for the message boxes and windows of the installation
// programs: a message box prints its title and text on standard error, a
// window is its text on standard output.
#pragma once

namespace plat {

// Shows a message: the title on a line of its own, then the text and a line
// break, on standard error, flushed.  A null title or text counts as empty.
void message_box(const char *title, const char *text) noexcept;

// Shows a window's text: the text and a line break on standard output,
// flushed.  A null text counts as empty.
void window_text(const char *text) noexcept;

}  // namespace plat
