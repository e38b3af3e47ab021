# Sourced by tests/e2e/run.sh and the end-to-end benchmarks: `qm_start_driver NAME` starts Xvfb
# on a free X display and WebKitWebDriver on a free port, exports DISPLAY and QM_WEBDRIVER_URL
# (and the web view's settings for Xvfb), and stops both when the sourcing script ends. NAME
# marks its messages and the driver's log file.

qm_xvfb_pid=""
qm_driver_pid=""
qm_stop_driver() {
  [ -n "$qm_driver_pid" ] && kill "$qm_driver_pid" 2>/dev/null || true
  [ -n "$qm_xvfb_pid" ] && kill "$qm_xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}

qm_start_driver() {
  local name="$1" display="" n port
  trap qm_stop_driver EXIT INT TERM
  for n in $(seq 90 199); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
      qm_xvfb_pid=$!
      for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        kill -0 "$qm_xvfb_pid" 2>/dev/null || break
        sleep 0.1
      done
      if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$qm_xvfb_pid" 2>/dev/null; then
        display=":$n"
        break
      fi
      qm_xvfb_pid=""
    fi
  done
  if [ -z "$display" ]; then
    echo "$name: no free X display found" >&2
    exit 1
  fi

  port="$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close();});')"
  export DISPLAY="$display" WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
  WebKitWebDriver --port="$port" >"${TMPDIR:-/tmp}/qm-$name-driver-$port.log" 2>&1 &
  qm_driver_pid=$!
  for _ in $(seq 100); do
    if node -e "fetch('http://127.0.0.1:$port/status').then(r=>process.exit(r.ok?0:1),()=>process.exit(1))"; then
      break
    fi
    sleep 0.1
  done
  export QM_WEBDRIVER_URL="http://127.0.0.1:$port"
}
