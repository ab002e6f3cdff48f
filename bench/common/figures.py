"""How every bench reports: each subject and its reference measured run by
run in turn (so the machine's noise falls on both alike), then the median,
p90 and max of each, the ratio of the medians, and the load average the
figures were taken under."""

import os
import statistics


def p90(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.9 * (len(ordered) - 1))))]


def summary(values, unit):
    return (f"median {statistics.median(values):.1f} {unit}, p90 {p90(values):.1f}, "
            f"max {max(values):.1f} ({len(values)} runs)")


def interleaved(runs, subjects):
    """Runs each measure of `subjects` ({name: measure()}) `runs` times, in
    turn, the order rotated every round; {name: [result, ...]}."""
    names = list(subjects)
    results = {name: [] for name in names}
    for round_index in range(runs):
        shift = round_index % len(names)
        for name in names[shift:] + names[:shift]:
            results[name].append(subjects[name]())
    return results


def load_average():
    one, five, fifteen = os.getloadavg()
    return f"load average {one:.2f} {five:.2f} {fifteen:.2f}"


def ratio(value, reference):
    return f"{value / reference:.2f}×" if reference else "n/a"
