#!/usr/bin/env python3
"""Kills a running evening at random moments and checks what a restart restores.

Usage: bench/crash/run.py BUILD_DIR [RUNS] [SEED]

Each run gets a fresh HOME: crash_list prepares a list, runs an evening on it, and is
killed with SIGKILL at a random moment after its first saved step (so after at least one
300 ms progress save), anywhere in the middle of a step or of its write. A restart must
restore the list, the statuses and the current entry of the last step whose saves had
finished, or of the step after it when that step's write had already committed; nothing
else. Then a few runs quit normally 20 ms after a change, before its save was due: the
restart must show that change.
"""
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time


def environment(home):
    for sub in (".cache", ".config", ".local/share", "runtime"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    os.chmod(os.path.join(home, "runtime"), 0o700)
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_CACHE_HOME=home + "/.cache", XDG_RUNTIME_DIR=home + "/runtime")
    env.pop("QT_QPA_PLATFORM", None)
    return env


def normalised(state):
    # The start-up marks the restored current entry "playing"; while the evening ran it may
    # have been "pending" (ready, not started). Everything else must be equal.
    statuses = list(state["statuses"])
    if 0 <= state["current"] < len(statuses):
        statuses[state["current"]] = "<current>"
    return (tuple(state["ids"]), tuple(statuses), state["current"])


def states(lines, tag):
    return [json.loads(line[len(tag) + 1:]) for line in lines if line.startswith(tag + " ")]


def check(program, env):
    out = subprocess.run([program, "check"], env=env, capture_output=True, text=True, timeout=60)
    found = states(out.stdout.splitlines(), "STATE")
    return found[0] if found else None


def crash_run(program, number, rng):
    with tempfile.TemporaryDirectory(prefix="quavera-crash.") as home:
        env = environment(home)
        subprocess.run([program, "prepare"], env=env, check=True, capture_output=True, timeout=60)
        seed = rng.randrange(1 << 30)
        child = subprocess.Popen([program, "run", str(seed)], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True, bufsize=1)
        lines = []
        first_saved = threading.Event()

        def reader():
            for line in child.stdout:
                lines.append(line.rstrip("\n"))
                if line.startswith("SAVED "):
                    first_saved.set()

        thread = threading.Thread(target=reader)
        thread.start()
        if not first_saved.wait(30):
            child.kill()
            return False, "no step was ever saved"
        delay = rng.uniform(0.0, 4.0)
        time.sleep(delay)
        child.send_signal(signal.SIGKILL)
        child.wait()
        thread.join()

        # The last step whose saves were reported, and the step after it, if it began.
        saved_at = max(i for i, line in enumerate(lines) if line.startswith("SAVED "))
        candidates = [states([lines[saved_at]], "SAVED")[0]]
        following = states(lines[saved_at + 1:], "STEP")
        if following:
            candidates.append(following[0])
        restored = check(program, env)
        steps = len(states(lines, "SAVED"))
        if restored is None:
            return False, "nothing restored after %d saved steps" % steps
        got = normalised(restored)
        for which, candidate in zip(("last saved step", "the step in flight"), candidates):
            if normalised(candidate) == got:
                return True, "killed %.2f s after the first save, %d steps saved: restored %s" % (
                    delay, steps, which)
        return False, "restored %s, expected one of %s" % (restored, candidates)


def quit_run(program, rng):
    with tempfile.TemporaryDirectory(prefix="quavera-quit.") as home:
        env = environment(home)
        subprocess.run([program, "prepare"], env=env, check=True, capture_output=True, timeout=60)
        out = subprocess.run([program, "quit", str(rng.randrange(1 << 30))], env=env,
                             capture_output=True, text=True, timeout=60)
        step = states(out.stdout.splitlines(), "STEP")
        restored = check(program, env)
        ok = bool(step) and restored is not None and normalised(step[0]) == normalised(restored)
        return ok, "quit 20 ms after a change: %s" % ("kept" if ok else "LOST %s" % restored)


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else time.time_ns())
    program = os.path.join(build, "bench", "crash", "crash_list")
    failures = 0
    for number in range(1, runs + 1):
        ok, text = crash_run(program, number, rng)
        failures += 0 if ok else 1
        print("crash %2d: %s %s" % (number, "ok  " if ok else "FAIL", text), flush=True)
    for number in range(1, 6):
        ok, text = quit_run(program, rng)
        failures += 0 if ok else 1
        print("quit  %2d: %s %s" % (number, "ok  " if ok else "FAIL", text), flush=True)
    print("%d failures" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
