# Which display a Qt window can open on, asked before the window is chosen:
# a display that is set but has nothing behind it would make Qt abort when
# the window opens. Source this file and call FindDisplay: it sets
# `platform` to the first of the platforms Qt would try (QT_QPA_PLATFORM,
# else Wayland, then X11) whose display answers (asked with wayland-info and
# xdpyinfo), or leaves it empty; `no_display` then says why, one indented
# line per platform tried. CORVANE_DISPLAY_TIMEOUT is how many seconds a
# display has to answer (5).

_DisplayRefused() { no_display+="   $1"$'\n'; }

# _DisplayAnswers TOOL WHAT: whether the tool reaches the display; when not,
# its complaint goes into no_display.
_DisplayAnswers() {
  local tool=$1 what=$2 said status=0 limit=${CORVANE_DISPLAY_TIMEOUT:-5}
  if ! command -v "$tool" >/dev/null; then
    _DisplayRefused "$what cannot be checked: $tool is missing (scripts/install-deps.sh installs it)"
    return 1
  fi
  said=$(timeout "$limit" "$tool" 2>&1 >/dev/null) || status=$?
  ((status == 0)) && return 0
  if ((status == 124)); then
    _DisplayRefused "$what: no answer within $limit s"
  else
    said=${said//$'\n'/ }
    _DisplayRefused "$what: ${said:-$tool ended with status $status}"
  fi
  return 1
}

FindDisplay() {
  platform=""
  no_display=""
  local candidates candidate
  IFS=';' read -r -a candidates <<<"${QT_QPA_PLATFORM:-wayland;xcb}"
  for candidate in "${candidates[@]}"; do
    case "$candidate" in
      wayland*)
        if [[ -z "${WAYLAND_DISPLAY:-}" ]]; then
          _DisplayRefused "WAYLAND_DISPLAY is not set"
        elif _DisplayAnswers wayland-info "Wayland display $WAYLAND_DISPLAY"; then
          platform=$candidate
        fi
        ;;
      xcb | xcb:*)
        if [[ -z "${DISPLAY:-}" ]]; then
          _DisplayRefused "DISPLAY is not set"
        elif _DisplayAnswers xdpyinfo "X display $DISPLAY"; then
          platform=$candidate
        fi
        ;;
      "") ;;
      *) platform=$candidate ;;  # chosen by the user (offscreen, vnc, ...): not ours to check
    esac
    [[ -n "$platform" ]] && return 0
  done
  return 1
}
