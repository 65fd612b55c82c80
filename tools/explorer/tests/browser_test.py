#!/usr/bin/env python3
"""Browser tests of the explorer page in a real headless Chromium, driven by Selenium:
load the page, type a program, see its trace and listing, click a source line and see its
bytes highlighted, run it with a key in the input box and see its output and variables, make an
error and see it at its line, a warning at its own, and where a program stopped. Exits 77 (skipped) when Chromium, its
driver or Selenium is missing.

    browser_test.py EXPLORER [--screenshot FILE]

With --screenshot, the tests run as far as the run, then the page shows factorial.pas from the
examples menu, run, with the statement FACT := K * FACT(K - 1) highlighted, and is saved as a
PNG."""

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


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1600,1000",
                 "--user-data-dir=" + profile):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(executable_path=DRIVER), options=options)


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


def run_tests(page, screenshot):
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

    if screenshot:
        take_screenshot(page, screenshot)
        return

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


def take_screenshot(page, path):
    from selenium.webdriver.support.ui import Select
    Select(page.driver.find_element(By.ID, "examples")).select_by_value("factorial.pas")
    page.compiled()
    page.driver.find_element(By.ID, "run").click()
    page.until("the output of factorial.pas", lambda: "5040" in page.text("output"))
    page.driver.execute_script("editor.focus(); editor.setCursor({line: 32, ch: 22});")
    page.until("the highlighted statement", lambda: page.driver.find_elements(By.CSS_SELECTOR, "#listing .hl"))
    time.sleep(0.3)
    page.driver.save_screenshot(path)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    explorer = sys.argv[1]
    screenshot = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--screenshot" else None
    with explorer_server(explorer) as url:
        profile = tempfile.mkdtemp(prefix="explorer-browser-")
        driver = None
        try:
            driver = start_browser(profile)
            driver.get(url)
            run_tests(Page(driver), screenshot)
            print("browser tests: 1 passed, 0 failed")
        finally:
            if driver:
                driver.quit()
            shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
