#!/usr/bin/env python3
"""Start-up of wendox against Chromium headless, run by `scripts/bench startup`.

Measures, over N runs each (median):
  - process start -> first frame of a cached project dashboard (signed in, the
    project visited in an earlier run of the same data folder);
  - process start -> first frame of the sign-in screen (/auth) with no session;
  - the peak memory of each process (VmHWM at exit, from wait4);
and beside them Chromium headless writing a screenshot of a static page of the
same size (1200 x 800) with similar content, generated here: time from process
start to the screenshot on disk, and its peak memory as the largest sum over
its processes of their proportional set size (PSS, so pages shared between
Chromium's processes count once), sampled every few milliseconds in separate
runs so the sampling does not slow the timed ones.

Wendox reports its frames through `--first-frame-of` (see README.md here).
"""

import argparse
import html
import json
import os
import shutil
import signal
import sqlite3
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

WIDTH, HEIGHT = 1200, 800
DEMO_USER = "alex.morgan@harbourbuild.example"


def monotonic_ms():
    return time.monotonic_ns() / 1e6


def fail(message):
    print(f"bench_startup: {message}", file=sys.stderr)
    sys.exit(1)


# --- the local service -------------------------------------------------------


class Service:
    def __init__(self, exe, data, port):
        self.data = data
        self.port = port
        os.makedirs(data, exist_ok=True)
        self.log = open(os.path.join(data, "service.log"), "w")
        self.proc = subprocess.Popen([exe, "--data", data, "--port", str(port), "--seed", "demo"],
                                     stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("port "):
            self.stop()
            fail(f"the local service did not start on port {port} (see {data}/service.log)")
        self.ssl = ssl.create_default_context(cafile=os.path.join(data, "ca.pem"))
        self.base = f"https://localhost:{port}"

    def request(self, path, body=None, cookie=None):
        headers = {"Accept": "application/json"}
        data = None
        if body is not None:
            data = json.dumps(body).encode()
            headers["Content-Type"] = "application/json"
        if cookie:
            headers["Cookie"] = cookie
        req = urllib.request.Request(self.base + path, data=data, headers=headers)
        with urllib.request.urlopen(req, context=self.ssl, timeout=30) as answer:
            return answer.headers, json.loads(answer.read() or b"null")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.log.close()


def sign_in(service):
    """Signs the demo user in; returns the session cookies and the dashboard address."""
    with open(os.path.join(service.data, "demo-password")) as f:
        password = f.read().strip()
    headers, answer = service.request("/api/auth/login", {"email": DEMO_USER, "password": password})
    if not answer or not answer.get("success"):
        fail("the demo user could not sign in")
    cookies = []
    for header in headers.get_all("Set-Cookie") or []:
        first = header.split(";")[0]
        name, _, value = first.partition("=")
        attributes = {a.strip().split("=")[0].lower(): a.strip().partition("=")[2] for a in header.split(";")[1:]}
        cookies.append({"name": name.strip(), "value": value.strip(), "attributes": attributes})
    if not cookies:
        fail("signing in set no cookie")
    cookie_header = "; ".join(f"{c['name']}={c['value']}" for c in cookies)
    _, layout = service.request("/api/layout", cookie=cookie_header)
    organisation = layout["user"]["organisationId"]
    for project in layout.get("header", {}).get("projects", []):
        if project.get("organisationId") == organisation and not project.get("isArchived"):
            return cookies, f"/{organisation}/{project['projectId']}/dashboard"
    fail("the demo user has no open project")


# --- data folders ------------------------------------------------------------


def make_home(path):
    """An empty data folder: the XDG folders the application's files go to."""
    shutil.rmtree(path, ignore_errors=True)
    env = dict(os.environ)
    for var, sub in (("HOME", ""), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
        folder = os.path.join(path, sub)
        os.makedirs(folder, mode=0o700, exist_ok=True)
        env[var] = folder
    return env


def find_file(root, name):
    for folder, _, files in os.walk(root):
        if name in files:
            return os.path.join(folder, name)
    return None


def write_cookie_store(env, cookies, service_host):
    """Puts the session into the application's cookie store (.cookies in its cache
    folder, found beside where the store put its local store in the data folder)."""
    store = find_file(env["XDG_DATA_HOME"], "local-store.sqlite")
    if not store:
        fail("the application made no local store in its data folder")
    relative = os.path.relpath(os.path.dirname(store), env["XDG_DATA_HOME"])
    folder = os.path.join(env["XDG_CACHE_HOME"], relative)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    import base64

    entries = []
    for c in cookies:
        entry = {
            "name": base64.b64encode(c["name"].encode()).decode(),
            "value": base64.b64encode(c["value"].encode()).decode(),
            "domain": service_host,  # host-only
            "path": c["attributes"].get("path") or "/",
            "secure": "secure" in c["attributes"],
            "httpOnly": "httponly" in c["attributes"],
        }
        max_age = c["attributes"].get("max-age")
        if max_age:
            expires = time.gmtime(time.time() + int(max_age))
            entry["expires"] = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", expires)
        if c["attributes"].get("samesite"):
            entry["sameSite"] = c["attributes"]["samesite"]
        entries.append(entry)
    path = os.path.join(folder, ".cookies")
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        json.dump({"version": 1, "cookies": entries}, f)


def stored_keys(env):
    store = find_file(env["XDG_DATA_HOME"], "local-store.sqlite")
    if not store:
        return []
    db = sqlite3.connect(f"file:{store}?mode=ro", uri=True)
    try:
        tables = [r[0] for r in db.execute("select name from sqlite_master where type='table'")]
        keys = []
        for table in tables:
            columns = [r[1] for r in db.execute(f'pragma table_info("{table}")')]
            if "key" in columns:
                keys += [r[0] for r in db.execute(f'select key from "{table}"')]
        return keys
    finally:
        db.close()


# --- running wendox ----------------------------------------------------------


def run_wendox(exe, env, conditions, screenshot, link=None, timeout=60):
    """One start: returns ({condition: ms after process start}, peak RSS in KiB, CPU ms)."""
    args = [exe, "--first-frame-of", ",".join(conditions), "--screenshot", screenshot]
    if link:
        args.append(link)
    start = monotonic_ms()
    proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    deadline = time.monotonic() + timeout
    frames = {}
    # The process quits by itself after the last wanted frame; its few lines wait in the pipe.
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            proc.kill()
            _, status, usage = os.wait4(proc.pid, 0)
            break
        time.sleep(0.005)
    proc.returncode = os.waitstatus_to_exitcode(status)
    buffer = proc.stdout.read()
    for line in buffer.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "first-frame":
            frames[parts[1]] = float(parts[2]) - start
    missing = [c for c in conditions if c not in frames]
    if missing:
        fail(f"wendox never drew {', '.join(missing)} (exit {proc.returncode}); try it by hand: {' '.join(args)}")
    return frames, usage.ru_maxrss, (usage.ru_utime + usage.ru_stime) * 1000


# --- running chromium --------------------------------------------------------


def page_html(kind):
    """A static page of the size of the window, drawn like the screen it stands for."""
    style = """
* { box-sizing: border-box; margin: 0; }
body { font-family: 'Liberation Sans', 'DejaVu Sans', sans-serif; background: #f8fafc; color: #0f172a;
       width: 1200px; height: 800px; overflow: hidden; }
.bar { height: 40px; background: #fff; border-bottom: 1px solid #e2e8f0; display: flex; align-items: center;
       gap: 8px; padding: 0 12px; font-size: 13px; }
.tab { padding: 6px 12px; border-radius: 6px; background: #f1f5f9; }
.main { display: flex; height: 760px; }
.side { width: 240px; background: #f1f5f9; border-right: 1px solid #e2e8f0; padding: 12px; overflow: hidden; }
.side h4 { font-size: 11px; color: #64748b; margin: 12px 8px 4px; text-transform: uppercase; }
.side a { display: block; padding: 6px 8px; border-radius: 6px; font-size: 13px; color: #0f172a;
          text-decoration: none; }
.side a.on { background: #e0e7ff; }
.body { flex: 1; padding: 28px 32px; overflow: hidden; }
.head { display: flex; align-items: center; gap: 16px; }
.logo { width: 56px; height: 56px; border-radius: 12px; background: #eef2ff; color: #4338ca; display: flex;
        align-items: center; justify-content: center; font-weight: 600; font-size: 20px; }
h1 { font-size: 22px; font-weight: 600; } .muted { color: #64748b; font-size: 13px; }
.badge { margin-left: auto; background: #dcfce7; color: #166534; padding: 3px 10px; border-radius: 999px;
         font-size: 12px; }
.cards { display: flex; gap: 16px; margin: 20px 0; }
.card { flex: 1; height: 76px; border: 1px solid #e2e8f0; border-radius: 10px; background: #fff; padding: 14px; }
.card b { display: block; font-size: 18px; margin-top: 4px; }
h3 { font-size: 16px; margin-bottom: 8px; } h5 { font-size: 12px; color: #64748b; margin: 12px 0 8px; }
.tiles { display: flex; flex-wrap: wrap; gap: 10px; }
.tile { width: 200px; height: 56px; border: 1px solid #e2e8f0; border-radius: 10px; background: #fff;
        display: flex; align-items: center; gap: 10px; padding: 0 4px; font-size: 13px; }
.tile i { width: 30px; height: 30px; border-radius: 8px; background: #f1f5f9; color: #4f46e5; display: flex;
          align-items: center; justify-content: center; font-style: normal; font-weight: 600; }
.auth { display: flex; align-items: center; justify-content: center; height: 800px; }
.form { width: 400px; background: #fff; border: 1px solid #e2e8f0; border-radius: 12px; padding: 32px; }
.form h2 { font-size: 22px; margin-bottom: 6px; } label { display: block; font-size: 13px; margin: 14px 0 4px; }
input { width: 100%; height: 36px; border: 1px solid #cbd5e1; border-radius: 6px; padding: 0 10px; }
button { width: 100%; height: 38px; margin-top: 18px; border: 0; border-radius: 6px; background: #4f46e5;
         color: #fff; font-size: 14px; }
.alt { display: flex; margin-top: 12px; } .alt button { background: #fff; color: #0f172a;
       border: 1px solid #cbd5e1; margin-top: 0; }
"""
    if kind == "auth":
        body = """<div class="auth"><div class="form"><h2>Log in to your account</h2>
<p class="muted">Don't have an account? Sign up</p>
<label>Email</label><input type="email" placeholder="name@example.com"><label>Password</label>
<input type="password"><p class="muted" style="text-align:right;margin-top:8px">Forgot password?</p>
<button>Log in</button><p class="muted" style="text-align:center;margin-top:12px">OR</p>
<div class="alt"><button>Continue with Google</button></div><div class="alt"><button>Continue with Microsoft</button>
</div><div class="alt"><button>Continue with Apple</button></div></div></div>"""
    else:
        groups = {
            "Documents": ["Drawings", "Documents", "Transmittals", "Photos", "Models"],
            "Commercial": ["Contracts", "Variations", "Progress Claims", "Budget", "Invoices"],
            "Programme": ["Programme", "Look-ahead", "Delays"],
            "Site": ["Site Diary", "Site Sign-in", "Observations", "Inspections", "Defects", "Permits"],
            "Safety": ["Incidents", "Hazards", "Toolbox Talks", "SWMS"],
            "Communication": ["Mail", "RFIs", "Meetings", "Whiteboards"],
        }
        side = "".join(f"<h4>{html.escape(g)}</h4>" + "".join(f"<a>{html.escape(i)}</a>" for i in items)
                       for g, items in groups.items())
        tiles = "".join(f"<h5>{html.escape(g)}</h5><div class='tiles'>" +
                        "".join(f"<div class='tile'><i>{i[0]}</i>{html.escape(i)}</div>" for i in items) +
                        "</div>" for g, items in groups.items())
        body = f"""<div class="bar"><span class="tab">Harbour Tower</span><span class="tab">Dashboard</span></div>
<div class="main"><nav class="side"><a class="on">Dashboard</a>{side}</nav><main class="body">
<div class="head"><div class="logo">HT</div><div><h1>Harbour Tower</h1>
<p class="muted">HT-001 &middot; Harbour Build</p></div><span class="badge">Active</span></div>
<div class="cards"><div class="card"><span class="muted">Your role</span><b>Owner</b></div>
<div class="card"><span class="muted">Your organisation</span><b>Host</b></div>
<div class="card"><span class="muted">Open observations</span><b>4</b></div>
<div class="card"><span class="muted">Submittals to review</span><b>2</b></div></div>
<h3>Modules</h3>{tiles}</main></div>"""
    return f"<!doctype html><html><head><meta charset='utf-8'><style>{style}</style></head><body>{body}</body></html>"


def descendants(pid):
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        try:
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    todo += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return found


def read_kib(path, field):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def run_chromium(exe, page, profile, screenshot, sample, timeout=60):
    """One start: returns (ms to the screenshot on disk, memory figures in KiB or None)."""
    if os.path.exists(screenshot):
        os.remove(screenshot)
    args = [exe, "--headless", "--no-sandbox", "--no-first-run", "--no-default-browser-check",
            "--hide-scrollbars", f"--user-data-dir={profile}", f"--window-size={WIDTH},{HEIGHT}",
            f"--screenshot={screenshot}", "file://" + page]
    start_mono = monotonic_ms()
    start_wall = time.time_ns() / 1e6
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak_pss, hwm = 0, {}
    deadline = time.monotonic() + timeout
    while proc.poll() is None:
        if time.monotonic() > deadline:
            proc.kill()
            proc.wait()
            fail("chromium did not finish")
        if sample:
            pss = 0
            for p in descendants(proc.pid):
                value = read_kib(f"/proc/{p}/smaps_rollup", "Pss:")
                pss += value or 0
                peak = read_kib(f"/proc/{p}/status", "VmHWM:")
                if peak:
                    hwm[p] = max(hwm.get(p, 0), peak)
            peak_pss = max(peak_pss, pss)
            time.sleep(0.005)
        else:
            time.sleep(0.002)
    del start_mono
    if not os.path.exists(screenshot):
        fail(f"chromium wrote no screenshot: {' '.join(args)}")
    written = os.stat(screenshot).st_mtime_ns / 1e6 - start_wall
    memory = None
    if sample:
        memory = {"pss_sum": peak_pss, "hwm_sum": sum(hwm.values()), "hwm_max": max(hwm.values(), default=0),
                  "processes": len(hwm)}
    return written, memory


# --- main --------------------------------------------------------------------


def start_xvfb():
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{WIDTH + 200}x{HEIGHT + 200}x24",
                             "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            fail("Xvfb did not start")
        number += chunk
    os.close(read)
    return proc, ":" + number.decode().strip()


def mib(kib):
    return kib / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="Release build folder with wendox and the local service")
    parser.add_argument("--port", type=int, default=8447, help="the service port the build was configured for")
    parser.add_argument("--runs", type=int, default=5)
    # Chromium headless draws in software without a display; so does Qt's offscreen platform.
    parser.add_argument("--platform", choices=["offscreen", "xvfb"], default="offscreen",
                        help="wendox on Qt's offscreen platform (software scene graph) or under Xvfb "
                        "(OpenGL through llvmpipe)")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    options = parser.parse_args()

    options.build = os.path.abspath(options.build)
    wendox = os.path.join(options.build, "app", "wendox")
    service_exe = os.path.join(options.build, "localservice", "wendox-local-service")
    for exe in (wendox, service_exe, options.chromium):
        if not os.access(exe, os.X_OK):
            fail(f"{exe} is missing")
    work = os.path.join(options.build, "startup")
    os.makedirs(work, exist_ok=True)
    shots = os.path.join(work, "shots")
    os.makedirs(shots, exist_ok=True)

    xvfb = None
    service = None
    try:
        base_env = {}
        if options.platform == "xvfb":
            xvfb, display = start_xvfb()
            base_env = {"DISPLAY": display, "QT_QPA_PLATFORM": "xcb"}
        else:
            base_env = {"QT_QPA_PLATFORM": "offscreen"}
        service = Service(service_exe, os.path.join(work, "service"), options.port)
        cookies, dashboard = sign_in(service)

        # No session: an empty data folder, started once so its files exist.
        auth_env = make_home(os.path.join(work, "home-auth"))
        auth_env.update(base_env)
        # "*" holds at the window's first frame, whatever it shows.
        auth_conditions = ["*", "signInPage", "!startupOverlay"]
        run_wendox(wendox, auth_env, auth_conditions, os.path.join(shots, "auth-warmup.png"))

        # Signed in, the project visited once: the cookie in the store, then one
        # run that opens the dashboard by a link and quits once it has its data.
        dash_env = make_home(os.path.join(work, "home-dashboard"))
        dash_env.update(base_env)
        run_wendox(wendox, dash_env, ["signInPage"], os.path.join(shots, "dashboard-empty.png"))
        write_cookie_store(dash_env, cookies, "localhost")
        # Waiting for the splash to go also gives the fresh copies time to reach the store.
        run_wendox(wendox, dash_env, ["moduleTile:*", "!startupOverlay"], os.path.join(shots, "dashboard-visit.png"),
                   link="wendox://localhost" + dashboard)
        keys = stored_keys(dash_env)
        print(f"prepared: {dashboard} visited; local store keys: {', '.join(sorted(keys)) or 'none'}")
        dash_conditions = ["*", "projectDashboardPage", "moduleTile:*", "!startupOverlay"]
        run_wendox(wendox, dash_env, dash_conditions, os.path.join(shots, "dashboard-warmup.png"))

        pages = {}
        for kind in ("dashboard", "auth"):
            pages[kind] = os.path.join(work, f"chromium-{kind}.html")
            with open(pages[kind], "w") as f:
                f.write(page_html(kind))
        profile = os.path.join(work, "chromium-profile")
        shutil.rmtree(profile, ignore_errors=True)
        for kind in pages:  # the profile is made by the first start, not measured
            run_chromium(options.chromium, pages[kind], profile, os.path.join(shots, f"chromium-{kind}.png"), False)

        results = {k: {"frames": [], "rss": [], "cpu": [], "chromium_ms": [], "chromium_mem": []} for k in pages}
        for i in range(options.runs):
            for kind, env, conditions in (("dashboard", dash_env, dash_conditions),
                                          ("auth", auth_env, auth_conditions)):
                frames, rss, cpu = run_wendox(wendox, env, conditions, os.path.join(shots, f"wendox-{kind}.png"))
                results[kind]["frames"].append(frames)
                results[kind]["rss"].append(rss)
                results[kind]["cpu"].append(cpu)
                shot = os.path.join(shots, f"chromium-{kind}.png")
                ms, _ = run_chromium(options.chromium, pages[kind], profile, shot, False)
                results[kind]["chromium_ms"].append(ms)
                _, memory = run_chromium(options.chromium, pages[kind], profile, shot, True)
                results[kind]["chromium_mem"].append(memory)
                shown = "  ".join(f"{c} {frames[c]:.0f} ms" for c in conditions)
                print(f"run {i + 1} {kind}: wendox {shown}, peak RSS {mib(rss):.1f} MB, CPU {cpu:.0f} ms; "
                      f"chromium screenshot {ms:.0f} ms, PSS sum {mib(memory['pss_sum']):.1f} MB "
                      f"(largest process {mib(memory['hwm_max']):.1f} MB, sum of {memory['processes']} "
                      f"processes' peak RSS {mib(memory['hwm_sum']):.1f} MB)", flush=True)
    finally:
        if service:
            service.stop()
        if xvfb:
            xvfb.send_signal(signal.SIGTERM)
            xvfb.wait()

    def median(values):
        return statistics.median(values)

    works = {
        "dashboard": ("first frame of a cached project dashboard", "moduleTile:*", "projectDashboardPage"),
        "auth": ("first frame of /auth with no session", "signInPage", None),
    }
    print()
    load = os.getloadavg()
    print(f"machine: {os.cpu_count()} CPUs, load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} "
          "(figures are wall-clock times: other work on the machine lengthens both sides)")
    print(f"platform: wendox {options.platform}, chromium --headless; {options.runs} runs, medians; "
          "MB = MiB; wendox memory = VmHWM of its one process; chromium memory = peak of the summed PSS "
          "of its processes")
    lines = []
    for kind, (work_name, condition, shell_condition) in works.items():
        r = results[kind]
        # Seen: drawn with its data and no start-up splash over it.
        wendox_ms = median([max(f[condition], f["!startupOverlay"]) for f in r["frames"]])
        first_any = median([f["*"] for f in r["frames"]])
        overlay_gone = median([f["!startupOverlay"] for f in r["frames"]])
        wendox_mb = mib(median(r["rss"]))
        chromium_ms = median(r["chromium_ms"])
        chromium_mb = mib(median([m["pss_sum"] for m in r["chromium_mem"]]))
        detail = f"{kind}: wendox first window frame {first_any:.0f} ms"
        if shell_condition:
            detail += f", page without its data {median([f[shell_condition] for f in r['frames']]):.0f} ms"
        detail += (f", with its data {median([f[condition] for f in r['frames']]):.0f} ms, start-up splash gone "
                   f"{overlay_gone:.0f} ms, seen {wendox_ms:.0f} ms, CPU time "
                   f"of the whole run {median(r['cpu']):.0f} ms; chromium "
                   f"largest process {mib(median([m['hwm_max'] for m in r['chromium_mem']])):.1f} MB, "
                   f"sum of peak RSS {mib(median([m['hwm_sum'] for m in r['chromium_mem']])):.1f} MB")
        print(detail)
        lines.append(f"{work_name}: wendox {wendox_ms:.0f} ms {wendox_mb:.0f} MB, chromium {chromium_ms:.0f} ms "
                     f"{chromium_mb:.0f} MB, ratio {chromium_ms / wendox_ms:.2f}")
        if kind == "dashboard":
            verdict = "within" if wendox_ms < 300 else "OVER"
            print(f"budget: first frame from cache under 300 ms: {wendox_ms:.0f} ms, {verdict} budget")
    print()
    for line in lines:
        print(line)


if __name__ == "__main__":
    main()
