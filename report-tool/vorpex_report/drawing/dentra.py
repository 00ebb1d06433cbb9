"""The chart of a dentra run: every operation in one chart, the average as a
bar and best to worst as a range, on a log scale so that a worst case of a
thousandth of the average still shows."""

from . import charts


def dentra_chart(operations, rows, note=()):
    forces = []
    for row in rows:
        if row["force"] not in forces:
            forces.append(row["force"])
    fig, ax = charts.figure(max(8, 0.6 * len(operations) * len(forces)), 4.8)
    width = 0.8 / len(forces)

    def positive(value):
        return value if value is not None and 0 < value < float("inf") else None

    for i, force in enumerate(forces):
        of = {r["row"]: r for r in rows if r["force"] == force}
        xs, heights, low, high = [], [], [], []
        for j, op in enumerate(operations):
            average = positive(of.get("average", {}).get(op))
            if average is None:
                continue
            best = positive(of.get("best", {}).get(op)) or average
            worst = positive(of.get("worst", {}).get(op)) or average
            xs.append(j + i * width)
            heights.append(average)
            low.append(max(average - min(best, worst), 0))
            high.append(max(max(best, worst) - average, 0))
        if xs:
            ranged = "best" in {r["row"] for r in rows} or "worst" in {r["row"] for r in rows}
            ax.bar(xs, heights, width, label="X = %d average" % force,
                   yerr=[low, high] if ranged else None, capsize=2,
                   error_kw={"elinewidth": 0.8})
    ax.set_xticks([j + width * (len(forces) - 1) / 2 for j in range(len(operations))])
    ax.set_xticklabels(operations, rotation=30, ha="right", fontsize=8)
    ax.set_yscale("log")
    ax.yaxis.set_major_formatter(charts.FuncFormatter(charts.short_number))
    ax.set_ylabel("ops/s (bar: average; range: worst to best)")
    ax.set_title("dentra: every operation, force factors %s (X^3 files)"
                 % ", ".join(map(str, forces)), fontsize=10)
    ax.grid(True, alpha=0.3, axis="y", which="both")
    if ax.patches:
        ax.legend(fontsize=7)
    charts.footer(fig, note)
    return charts.render(fig, "dentra")
