#!/usr/bin/env python3
"""Browser tests of the explorer page in a real headless Chromium, driven by Selenium, each in a
fresh browser: editing, running and the links between the panes; the layout at 1400x900,
1024x768 and 400x800; resizing; the editor's marks and keys; the text kept across a reload, in
a share link and as a download; the debugger and the compile replay. Exits 77 (skipped) when
Chromium, its driver or Selenium is missing.

    browser_test.py EXPLORER [--screenshots FOLDER]

With --screenshots, no tests run: the page is saved as PNGs in FOLDER: explorer.png
(factorial.pas run, FACT := K * FACT(K - 1) highlighted), explorer-debugger.png (stopped in
the recursion, a caller's frame chosen) and explorer-replay.png (the replay at an IF's
placeholder), the last two when the server has what they need."""

import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from explorer_server import explorer_server  # noqa: E402

SKIP = 77


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("python3-selenium is not installed")

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver")
if not CHROMIUM or not DRIVER:
    skip("chromium or chromedriver is not installed")

# GETC reads a key without echo (mov ah,8; int 21h; mov ah,0) into its result at BP+8.
PROGRAM = """VAR N: INTEGER;
PROCEDURE PUTC(C: INTEGER);
BEGIN
INLINE(139/86/6/180/2/205/33);
END;
FUNCTION GETC(X: INTEGER);
BEGIN
INLINE(180/8/205/33/180/0/137/70/8);
END;
BEGIN
N := GETC(0);
PUTC(72); PUTC(105);
END.
"""

WARNED = """VAR R: REAL;
VAR I: INTEGER;
BEGIN
R := I + 1.5;
END.
"""

DIVIDES = """VAR A: INTEGER;
BEGIN
A := 0;
A := 1 DIV A;
END.
"""

BROKEN = """VAR N: INTEGER;
BEGIN
N := M;
END.
"""


def start_browser(profile, width=1400, height=900, downloads=None):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=%d,%d" % (width, height + 200),
                 "--user-data-dir=" + profile):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("unhandledPromptBehavior", "ignore")
    if downloads:
        options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                                  "download.prompt_for_download": False})
    driver = webdriver.Chrome(service=Service(executable_path=DRIVER), options=options)
    # The page's own size, whatever the window's frame takes.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    if downloads:
        driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


class Page:
    def __init__(self, driver):
        self.driver = driver
        self.wait = WebDriverWait(driver, 20)

    def text(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    def until(self, what, condition):
        try:
            return self.wait.until(lambda d: condition())
        except Exception:
            raise AssertionError("timed out waiting for " + what + "; status: " + self.text("status"))

    def compiled(self):
        """Waits until the page shows the compilation of the editor's text as it stands."""
        self.until("the compilation of the editor's text", lambda: self.driver.execute_script(
            "return state.timer === null && state.compiledText === editor.getValue();"))

    def type_program(self, text):
        editor = self.driver.find_element(By.CSS_SELECTOR, "#source .CodeMirror")
        editor.click()
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("a").key_up(Keys.CONTROL) \
            .send_keys(Keys.DELETE).perform()
        area = self.driver.find_element(By.CSS_SELECTOR, "#source .CodeMirror textarea")
        for line in text.splitlines():
            area.send_keys(line)
            area.send_keys(Keys.ENTER)

    def editor_value(self):
        return self.driver.execute_script("return editor.getValue();")

    def click_source_line(self, number):
        lines = self.driver.find_elements(By.CSS_SELECTOR, "#source .CodeMirror-code > div")
        target = lines[number - 1].find_element(By.CSS_SELECTOR, ".CodeMirror-line span")
        ActionChains(self.driver).move_to_element_with_offset(target, 4, 0).click().perform()


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def run_tests(page):
    # The page loads with an example, compiled.
    page.compiled()
    check(page.text("status").startswith("compiled"), "status " + page.text("status"))
    check("PUTC" in page.editor_value(), "the page does not start with an example")

    # Type a program: its trace and listing appear.
    page.type_program(PROGRAM)
    check(page.editor_value().strip() == PROGRAM.strip(), "the editor holds " + repr(page.editor_value()))
    check(page.driver.find_element(By.ID, "examples").get_attribute("value") == "",
          "the menu still names an example for the typed program")
    page.compiled()
    check(page.text("status").startswith("compiled"), "status " + page.text("status"))
    check("calling PUTC" in page.text("trace"), "the trace lacks the calls:\n" + page.text("trace"))
    check(page.driver.execute_script("return state.compiled.map !== null;"), "the compile answer has no map")
    listing = page.text("listing")
    check("mov dx, word ptr [bp + 6]" in listing, "the listing lacks the INLINE code:\n" + listing)
    check("<PUTC>" in listing, "the listing names no call of PUTC")

    # Click the INLINE line: its bytes light up in the listing, and the trace lines of it too.
    page.click_source_line(4)
    page.until("highlighted bytes", lambda: page.driver.find_elements(By.CSS_SELECTOR, "#listing .hl"))
    lit = [e.text for e in page.driver.find_elements(By.CSS_SELECTOR, "#listing .hl")]
    check(any("8b 56 06" in t for t in lit), "the highlighted rows are " + repr(lit))
    check(all("push bp" not in t for t in lit), "the entry code is highlighted with the INLINE: " + repr(lit))

    # Hover over a call in the listing: its statement is highlighted in the editor.
    calls = [e for e in page.driver.find_elements(By.CSS_SELECTOR, "#listing .code") if "<PUTC>" in e.text]
    check(len(calls) == 2, "expected two calls of PUTC, found " + str(len(calls)))
    ActionChains(page.driver).move_to_element(calls[1]).perform()
    page.until("the statement of the second call in the editor",
               lambda: "PUTC(105)" in "".join(e.text for e in page.driver.find_elements(By.CSS_SELECTOR, "#source .hl")))

    # Run it with a key in the input box: the output, the exit status and the variable by name.
    page.driver.find_element(By.ID, "input").send_keys("A")
    page.driver.find_element(By.ID, "run").click()
    page.until("the output", lambda: page.text("output") == "Hi")
    check(page.text("exit") == "0", "exit status " + page.text("exit"))
    rows = [r.text for r in page.driver.find_elements(By.CSS_SELECTOR, "#frame tbody tr")]
    check(rows == ["N INTEGER bp-2 65"], "the frame shows " + repr(rows))

    # Make an error: the diagnostic is listed and marked at its line in the editor.
    page.type_program(BROKEN)
    page.compiled()
    check("line 3" in page.text("diagnostics"), "the diagnostics say " + repr(page.text("diagnostics")))
    check(page.text("status").endswith("error"), "status " + page.text("status"))
    marked = page.driver.execute_script("return editor.lineInfo(2).bgClass || '';")
    check("diag-line" in marked, "line 3 of the editor is not marked: " + repr(marked))
    check(page.driver.find_element(By.ID, "run").get_attribute("disabled") is not None,
          "Run is enabled for a program that did not compile")

    # A warning is shown at its line too, in its own colour, and the program still runs.
    page.type_program(WARNED)
    page.compiled()
    check(page.text("status").startswith("compiled"), "status " + page.text("status"))
    check("line 4, column 6: warning" in page.text("diagnostics"), "the diagnostics say " + repr(page.text("diagnostics")))
    marked = page.driver.execute_script("return editor.lineInfo(3).bgClass || '';")
    check("diag-warning-line" in marked and "diag-line" not in marked.split(),
          "line 4 of the editor is not marked as a warning: " + repr(marked))
    check(page.driver.find_element(By.ID, "run").get_attribute("disabled") is None,
          "Run is disabled for a program with only a warning")

    # A program that stops: the stop is said with its place, and its instruction is marked.
    page.type_program(DIVIDES)
    page.compiled()
    page.driver.find_element(By.ID, "run").click()
    page.until("the stop", lambda: "Divide overflow" in page.text("stop"))
    check(page.text("stop") == "Divide overflow in main program, line 4", "the stop says " + repr(page.text("stop")))
    stopped = [e.text for e in page.driver.find_elements(By.CSS_SELECTOR, "#listing .stopped")]
    check(len(stopped) == 1 and "idiv" in stopped[0], "the stopped instruction: " + repr(stopped))


def choose_example(page, name):
    """Chooses an example from the menu, saying yes to replacing an edited text."""
    from selenium.common.exceptions import NoAlertPresentException
    from selenium.webdriver.support.ui import Select
    Select(page.driver.find_element(By.ID, "examples")).select_by_value(name)
    try:
        page.driver.switch_to.alert.accept()
    except NoAlertPresentException:
        pass
    page.compiled()


def rect(page, selector):
    return page.driver.execute_script(
        "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
        "return {left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height};",
        selector)


# An endless loop: the run is stopped by its instruction limit.
ENDLESS = """VAR N: INTEGER;
BEGIN
WHILE N = 0 DO N := 0;
END.
"""

MISSING_SEMICOLON = """VAR N: INTEGER;
BEGIN
N := 1
END.
"""


def test_layout(page, width):
    """The panes at one window size: side by side when wide, stacked below 800 px; at every
    size no pane reaches past the window and the listing shows every instruction whole."""
    choose_example(page, "primes.pas")
    inner = page.driver.execute_script("return window.innerWidth;")
    check(page.driver.execute_script("return document.documentElement.scrollWidth;") <= inner,
          "the page is wider than the window at %d px" % width)
    source, trace, listing = rect(page, "#source-pane"), rect(page, "#trace-pane"), rect(page, "#listing-pane")
    for name, r in (("source", source), ("trace", trace), ("listing", listing), ("run", rect(page, "#run-pane"))):
        check(r["left"] >= 0 and r["right"] <= inner, "the %s pane leaves the window at %d px: %r" % (name, width, r))
    if width < 800:
        check(source["width"] >= inner - 40, "the editor does not take the width at %d px: %r" % (width, source))
        check(trace["top"] >= source["bottom"] and listing["top"] >= trace["bottom"],
              "the panes are not stacked at %d px" % width)
    else:
        check(listing["left"] >= source["right"], "the listing is not beside the source at %d px" % width)
    # Every instruction of the listing in sight: its end within the pane, no sideways scrolling.
    cut = page.driver.execute_script("""
        const pane = document.getElementById("listing");
        const right = pane.getBoundingClientRect().left + pane.clientWidth;
        const cut = [...pane.querySelectorAll(".ins")].filter(e => e.getBoundingClientRect().right > right + 1);
        return [pane.scrollWidth - pane.clientWidth, cut.slice(0, 3).map(e => e.textContent)];""")
    check(cut[0] <= 1 and not cut[1], "the listing is cut at %d px: %r" % (width, cut))

    # The variables table: one line for each name, type and place; an array's elements as rows.
    page.driver.find_element(By.ID, "run").click()
    page.until("the output of primes.pas", lambda: "97" in page.text("output"))
    lines = page.driver.execute_script("""
        const lines = cell => { const r = document.createRange(); r.selectNodeContents(cell);
                                return new Set([...r.getClientRects()].map(b => Math.round(b.top))).size; };
        return [...document.querySelectorAll("#frame tbody tr")].map(r => [r.cells[0].textContent,
            Math.max(...[0, 1, 2].map(i => lines(r.cells[i])))]);""")
    tall = [h for h in lines if h[1] > 1]
    check(not tall, "variables on more than one line at %d px: %r" % (width, tall[:3]))
    names = [h[0] for h in lines]
    check("SIEVE" in names and "SIEVE[2]" in names and "SIEVE[65]" in names and "SIEVE[…]" in names,
          "the array's elements are not rows: " + repr(names[:6]))
    value = page.driver.execute_script(
        "return [...document.querySelectorAll('#frame tbody tr')].find(r => r.cells[0].textContent === 'SIEVE[61]').cells[3].textContent;")
    check(value == "TRUE", "SIEVE[61] shows " + repr(value))


def test_resizing(page):
    """Dragging the splitter beside the source makes the editor wider."""
    before = rect(page, "#source-pane")["width"]
    splitter = page.driver.find_element(By.CSS_SELECTOR, '.splitter[data-controls="source-pane"]')
    ActionChains(page.driver).click_and_hold(splitter).move_by_offset(120, 0).release().perform()
    after = rect(page, "#source-pane")["width"]
    check(abs(after - before - 120) < 12, "the source pane went from %r to %r px" % (before, after))


def test_editor_details(page):
    """Colouring, a diagnostic past the end of a line, its gutter tooltip, Ctrl-Enter, the
    favicon, the trace's notes and the marks of an old run and of every kind of stop."""
    page.type_program(MISSING_SEMICOLON)
    page.compiled()
    keywords = [e.text for e in page.driver.find_elements(By.CSS_SELECTOR, "#source .cm-keyword")]
    check("BEGIN" in keywords and "VAR" in keywords and "END" in keywords, "keywords coloured: " + repr(keywords))
    marker = page.driver.find_element(By.CSS_SELECTOR, "#source .diag-marker")
    title = marker.get_attribute("title")
    check("expected ';'" in title and "last one too" not in title, "the gutter's tooltip says " + repr(title))
    past = page.driver.find_elements(By.CSS_SELECTOR, "#source .diag-past-end")
    check(len(past) == 1 and past[0].size["width"] > 2 and past[0].size["height"] > 2,
          "no visible mark after the end of line 3")
    check("last one too" in page.text("diagnostics"), "the note is not listed: " + page.text("diagnostics"))

    # Ctrl-Enter compiles what was typed and runs it; every stop has its text.
    page.type_program(ENDLESS)
    ActionChains(page.driver).key_down(Keys.CONTROL).send_keys(Keys.ENTER).key_up(Keys.CONTROL).perform()
    page.until("the stop of the endless loop", lambda: page.text("stop") != "")
    status = page.text("run-status")
    check(status.startswith("Stopped:") and "null" not in status and "limit" in status, "the status says " + repr(status))

    # An edit marks that run as old.
    check("stale" not in page.driver.find_element(By.ID, "run-pane").get_attribute("class"), "a fresh run is marked old")
    page.driver.find_element(By.CSS_SELECTOR, "#source .CodeMirror textarea").send_keys(" ")
    check("stale" in page.driver.find_element(By.ID, "run-pane").get_attribute("class"), "the old run is not marked")

    # The trace explains a line on hover.
    choose_example(page, "factorial.pas")
    row = page.driver.execute_script("""
        const row = [...document.querySelectorAll("#trace > div")].find(r => /^\\d+then \\d+$/.test(r.textContent));
        row.scrollIntoView({block: "center"});
        return row;""")
    ActionChains(page.driver).move_to_element(row).perform()
    page.until("the note of a THEN line", lambda: "placeholder" in page.text("trace-note"))

    icon = page.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const link = document.querySelector("link[rel=icon]");
        fetch(link.href).then(r => done([r.status, r.headers.get("Content-Type")]), e => done([0, String(e)]));""")
    check(icon[0] == 200 and icon[1].startswith("image/svg+xml"), "the favicon: " + repr(icon))

    page.driver.find_element(By.ID, "help-button").click()
    check("16.16" in page.text("help"), "the help says nothing of the arithmetic: " + page.text("help")[:200])
    page.driver.find_element(By.CSS_SELECTOR, "#help .close").click()


def test_examples_ask(page):
    """Choosing an example after an edit asks first; refused, the text stays."""
    from selenium.webdriver.support.ui import Select
    page.type_program(WARNED)
    Select(page.driver.find_element(By.ID, "examples")).select_by_value("sort.pas")
    alert = page.driver.switch_to.alert
    check("Replace" in alert.text, "the question is " + repr(alert.text))
    alert.dismiss()
    check(page.editor_value().strip() == WARNED.strip(), "the edit was replaced after no")
    Select(page.driver.find_element(By.ID, "examples")).select_by_value("sort.pas")
    page.driver.switch_to.alert.accept()
    check("sort.pas" in page.editor_value(), "the example did not come after yes")


def test_work_kept(explorer_url, profile):
    """The text survives a reload; the share link opens it in a fresh browser; the download
    is the program's bytes under the program's name."""
    downloads = tempfile.mkdtemp(prefix="explorer-downloads-")
    driver = start_browser(profile, downloads=downloads)
    try:
        driver.get(explorer_url)
        page = Page(driver)
        page.compiled()
        choose_example(page, "factorial.pas")
        page.type_program(PROGRAM)
        page.compiled()
        driver.refresh()
        page.compiled()
        check(page.editor_value().strip() == PROGRAM.strip(), "after a reload the editor holds " + repr(page.editor_value()[:80]))

        share = driver.find_element(By.ID, "share").get_attribute("href")
        check(share.startswith(explorer_url) and "#" in share, "the share link is " + repr(share))
        check("PUTC" in share and "/api/" not in share, "the share link does not carry the source")

        link = driver.find_element(By.ID, "download")
        check(link.get_attribute("download") == "factorial.com", "the download is named " + repr(link.get_attribute("download")))
        program = driver.execute_script("return state.compiled.program;")
        link.click()
        saved = os.path.join(downloads, "factorial.com")
        page.until("the download", lambda: os.path.exists(saved) and os.path.getsize(saved) > 0)
        import base64
        with open(saved, "rb") as f:
            check(f.read() == base64.b64decode(program), "the downloaded file is not the program")
    finally:
        driver.quit()
        shutil.rmtree(downloads, ignore_errors=True)

    fresh = tempfile.mkdtemp(prefix="explorer-fresh-")
    driver = start_browser(fresh)
    try:
        driver.get(share)
        page = Page(driver)
        page.compiled()
        check(page.editor_value() == PROGRAM, "the shared link opened " + repr(page.editor_value()[:80]))
        check(page.text("status").startswith("compiled"), "status " + page.text("status"))
    finally:
        driver.quit()
        shutil.rmtree(fresh, ignore_errors=True)


def server_has(page, path):
    return page.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch(arguments[0], {method: "POST", headers: {"Content-Type": "application/json"}, body: "{}"})
            .then(r => done(r.status !== 404), () => done(false));""", path)


def debug_position(page):
    return page.driver.execute_script("return [debugSession.at, debugSession.index, debugSession.shown !== null];")


def settled(page, what):
    """Waits until the debugger shows the state of the count it moved to."""
    page.until(what, lambda: page.driver.execute_script(
        "return debugSession.shownAt === debugSession.at && document.getElementById('frames').children.length > 0;"))


def frame_count(page):
    return len(page.driver.find_elements(By.CSS_SELECTOR, "#frames li"))


def press(page, key, shift=False, control=False):
    chain = ActionChains(page.driver)
    if shift:
        chain = chain.key_down(Keys.SHIFT)
    if control:
        chain = chain.key_down(Keys.CONTROL)
    chain = chain.send_keys(key)
    if control:
        chain = chain.key_up(Keys.CONTROL)
    if shift:
        chain = chain.key_up(Keys.SHIFT)
    chain.perform()


def test_debugger(page):
    """Into a recursion and out again, back, a breakpoint, a changed register."""
    choose_example(page, "factorial.pas")
    page.driver.find_element(By.ID, "debug").click()
    settled(page, "the first step")
    check(page.driver.find_element(By.ID, "debug-view").is_displayed(), "the debugger is not shown")
    # A breakpoint on FACT := K * FACT(K - 1) (line 33), reached for K >= 2: FACT(2) from the
    # main program, FACT(3) from it, then FACT(2) from FACT(3), and so on, one frame per call.
    page.driver.execute_script("toggleBreakpoint(32);")
    depths = []
    for _ in range(6):
        at = debug_position(page)[0]
        press(page, Keys.F5)
        page.until("the next stop at the breakpoint", lambda: debug_position(page)[0] > at)
        settled(page, "the state at the breakpoint")
        check(page.driver.execute_script("return debugSession.shown.line;") == 33, "continue stopped off the breakpoint")
        depths.append(frame_count(page))
    check(depths == [2, 2, 3, 2, 3, 4], "the frames at each stop: " + repr(depths))
    check(page.text("frames").split("\n")[0].startswith("FACT"), "the innermost frame: " + page.text("frames"))
    ks = page.driver.execute_script(
        "return debugSession.shown.frames.map(f => (f.variables.find(v => v.name === 'K') || {}).value);")
    check(ks[:3] == ["2", "3", "4"], "K in the frames: " + repr(ks))
    # The caller's frame, clicked: its K, where it was called from, its static link's frame.
    page.driver.find_element(By.CSS_SELECTOR, "#frames li:nth-child(2)").click()
    rows = [r.text for r in page.driver.find_elements(By.CSS_SELECTOR, "#frame-variables tbody tr")]
    check(rows[0] == "K INTEGER bp+6 3", "the second frame's variables: " + repr(rows))
    caller = page.text("frame-caller")
    check("called from line 33" in caller and "the frame of main program" in caller, "the second frame: " + caller)
    check("saved BP of FACT" in page.text("stack"), "the stack is not labelled: " + page.text("stack")[:200])
    # Step into goes one deeper still (the call), step back returns to where it was.
    at = debug_position(page)[0]
    press(page, Keys.F11)
    page.until("a step into", lambda: debug_position(page)[0] > at)
    settled(page, "the step into")
    press(page, Keys.F10, shift=True)
    page.until("a step back", lambda: debug_position(page)[0] == at)
    settled(page, "the step back")
    check(frame_count(page) == depths[-1], "after a step back %d frames" % frame_count(page))
    # Step out: one frame fewer.
    page.driver.execute_script("toggleBreakpoint(32);")
    press(page, Keys.F11, shift=True)
    page.until("a step out", lambda: debug_position(page)[0] > at)
    settled(page, "the step out")
    check(frame_count(page) == depths[-1] - 1, "after a step out %d frames" % frame_count(page))
    # A step changes some register, and it is marked.
    page.driver.find_element(By.ID, "instruction-step").click()
    page.until("one instruction on", lambda: page.driver.find_elements(By.CSS_SELECTOR, "#registers td.changed"))
    check(page.driver.find_elements(By.CSS_SELECTOR, "#listing .current"), "no current instruction in the listing")


def test_replay(page):
    """The replay at an IF shows its jump's placeholder; at the end the same bytes are patched."""
    choose_example(page, "factorial.pas")
    page.driver.find_element(By.CSS_SELECTOR, '.tab[data-view="replay-view"]').click()
    page.until("the replay", lambda: page.driver.execute_script("return replay.events !== null && replay.groups.length > 0;"))
    # The first IF (line 25, IF N < 0 THEN BEGIN ...): after THEN its test's jump is written,
    # e9 and a placeholder operand, which the end of its branch patches.
    target = page.driver.execute_script("""
        const i = replay.events.findIndex(e => e.kind === "placeholder" && e.line === 25);
        return [groupOfEvent(i) + 1, replay.events[i].at, replay.events[i].waitsFor];""")
    check(target[2] == "jump", "the first placeholder on line 25 waits for " + repr(target[2]))
    page.driver.execute_script("showReplay(arguments[0]);", target[0])
    row = page.driver.find_element(By.CSS_SELECTOR, '#image [data-address="%d"]' % target[1])
    check(row.find_elements(By.CSS_SELECTOR, ".placeholder"), "no placeholder at the IF: " + row.text)
    check("IF" in page.driver.execute_script("return editor.getLine(24);")[:8], "line 25 is not the IF")
    listed = page.driver.find_element(By.CSS_SELECTOR, '#patches li[data-address="%d"]' % target[1])
    check("waiting" in listed.get_attribute("class"), "the placeholder is not listed as waiting: " + listed.text)
    slider = page.driver.find_element(By.ID, "replay")
    slider.click()
    slider.send_keys(Keys.END)
    page.until("the end of the replay", lambda: page.driver.execute_script("return replay.position === replay.groups.length;"))
    row = page.driver.find_element(By.CSS_SELECTOR, '#image [data-address="%d"]' % target[1])
    check(row.find_elements(By.CSS_SELECTOR, ".patched") and not row.find_elements(By.CSS_SELECTOR, ".placeholder"),
          "the placeholder is not patched at the end: " + row.text)
    check("calling" in page.text("trace") and "fixed up" in page.text("patches"), "no call fix-ups at the end")


def with_browser(url, width, height, body):
    """Runs body(page) in a fresh browser, with nothing kept from an earlier one."""
    profile = tempfile.mkdtemp(prefix="explorer-browser-")
    driver = start_browser(profile, width, height)
    try:
        driver.get(url)
        page = Page(driver)
        page.compiled()
        return body(page)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def take_screenshots(url, folder):
    def page_shot(page):
        choose_example(page, "factorial.pas")
        page.driver.find_element(By.ID, "run").click()
        page.until("the output of factorial.pas", lambda: "5040" in page.text("output"))
        page.driver.execute_script("editor.focus(); editor.setCursor({line: 32, ch: 22});")
        page.until("the highlighted statement", lambda: page.driver.find_elements(By.CSS_SELECTOR, "#listing .hl"))
        time.sleep(0.3)
        page.driver.save_screenshot(os.path.join(folder, "explorer.png"))

    def debugger_shot(page):
        if not server_has(page, "/api/timeline"):
            return
        choose_example(page, "factorial.pas")
        page.driver.find_element(By.ID, "debug").click()
        settled(page, "the first step")
        page.driver.execute_script("toggleBreakpoint(32);")
        for _ in range(6):
            at = debug_position(page)[0]
            press(page, Keys.F5)
            page.until("the breakpoint", lambda: debug_position(page)[0] > at)
            settled(page, "the state at the breakpoint")
        page.driver.find_element(By.ID, "instruction-step").click()
        page.until("one instruction on", lambda: page.driver.find_elements(By.CSS_SELECTOR, "#registers td.changed"))
        page.driver.find_element(By.CSS_SELECTOR, "#frames li:nth-child(2)").click()
        time.sleep(0.3)
        page.driver.save_screenshot(os.path.join(folder, "explorer-debugger.png"))

    def replay_shot(page):
        choose_example(page, "factorial.pas")
        page.driver.find_element(By.CSS_SELECTOR, '.tab[data-view="replay-view"]').click()
        try:
            page.until("the replay", lambda: page.driver.execute_script("return replay.events !== null;"))
        except AssertionError:
            return
        page.driver.execute_script("""
            const i = replay.events.findIndex(e => e.kind === "placeholder");
            const j = replay.events.findIndex((e, k) => k > i && e.kind === "placeholder");
            showReplay(groupOfEvent(j) + 1);""")
        time.sleep(0.3)
        page.driver.save_screenshot(os.path.join(folder, "explorer-replay.png"))

    for shot in (page_shot, debugger_shot, replay_shot):
        with_browser(url, 1400, 900, shot)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    explorer = sys.argv[1]
    folder = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--screenshots" else None
    passed = 0
    skipped = []
    with explorer_server(explorer) as url:
        if folder:
            take_screenshots(url, folder)
            return
        profile = tempfile.mkdtemp(prefix="explorer-browser-")
        try:
            with_browser(url, 1400, 900, run_tests)
            passed += 1
            for width, height in ((1400, 900), (1024, 768), (400, 800)):
                with_browser(url, width, height, lambda page: test_layout(page, width))
                passed += 1
            for test in (test_resizing, test_editor_details, test_examples_ask):
                with_browser(url, 1400, 900, test)
                passed += 1
            test_work_kept(url, profile)
            passed += 1

            def debugger_tests(page):
                if not server_has(page, "/api/timeline"):
                    return ["the debugger: the server has no /api/timeline"]
                test_debugger(page)
                if not page.driver.execute_async_script("""
                        const done = arguments[arguments.length - 1];
                        postJson("/api/compile", {source: "BEGIN END.", events: true})
                            .then(a => done(Array.isArray(a.events)), () => done(false));"""):
                    return ["the compile replay: the compile answer has no events"]
                test_replay(page)
                return []
            skipped = with_browser(url, 1400, 900, debugger_tests)
            passed += 2 - len(skipped)
        finally:
            shutil.rmtree(profile, ignore_errors=True)
    for why in skipped:
        print("not tested: " + why)
    print("browser tests: %d passed, 0 failed" % passed)

if __name__ == "__main__":
    main()
