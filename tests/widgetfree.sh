#!/bin/sh
# Fails when one of the given programs loads Qt Widgets or Qt Gui: the unit
# tests of the widget-free layers link only what those layers link.
status=0
for program in "$@"; do
  if ldd "$program" | grep -E 'libQt[56](Widgets|Gui)\.so' >/dev/null; then
    echo "widgetfree: $(basename "$program") loads $(ldd "$program" | grep -oE 'libQt[56](Widgets|Gui)\.so[^ ]*' | tr '\n' ' ')"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "widgetfree: $# programs, none loads Qt Widgets or Qt Gui"
exit "$status"
