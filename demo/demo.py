#!/usr/bin/env python3
"""The demo in Python: NUVA.ODBCConnection created by its programmatic identifier and driven
late-bound through the automation module, against a new SQLite database file. It connects
(hearing BeforeConnect), creates and fills a table, opens a data set with placeholders and prints
it as a table, counts in a loop of data sets that with blocks let go of, and shows one error the
way a client receives it.

    PYTHONPATH=build/python python3 demo/demo.py DATABASE-FILE    (scripts/demo runs it)
"""

import sys

import automation


class Events:
    """BeforeConnect calls OnBeforeConnect."""

    def OnBeforeConnect(self):
        print("Event BeforeConnect heard by the demo's handler")


def text(value):
    """Column values are text, a Double, or None (Empty)."""
    if value is None:
        return ""
    return f"{value:g}" if isinstance(value, float) else value


def print_table(data_set):
    """Reads the set to its end and prints its rows under the column names."""
    columns = list(data_set.Columns)
    rows = [[column.Name for column in columns]]
    while not data_set.EOF:
        rows.append([text(column.Value) for column in columns])
        data_set.MoveNext()
    widths = [max(len(row[i]) for row in rows) for i in range(len(columns))]
    for r, row in enumerate(rows):
        print(" " + "".join(f" {text:<{width}} |" for text, width in zip(row, widths)))
        if r == 0:
            print(" " + "".join("-" * (width + 2) + "+" for width in widths))


def main(database):
    connection = automation.DispatchWithEvents("NUVA.ODBCConnection", Events)
    print("Created NUVA.ODBCConnection by its programmatic identifier; every call below is late-bound")

    connection.ConnectionStr = f"DRIVER=SQLite3;Database={database}"
    connection.DoConnection()
    print(f"Connected to {database} (ConectionID {connection.ConectionID})")

    print("Ran:")
    for sql in ("CREATE TABLE fruit (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, price REAL)",
                "INSERT INTO fruit (name, price) VALUES ('apple', 0.5)",
                "INSERT INTO fruit (name, price) VALUES ('pear', 0.75)",
                "INSERT INTO fruit (name, price) VALUES ('crème brûlée', 4.2)"):
        # ExecDirect takes its statement by reference: the result comes with the text written back.
        ok, ran = connection.ExecDirect(sql)
        print(f"  {ran}")

    query = "SELECT id, name, price FROM fruit WHERE price < ? AND name <> ? ORDER BY id"
    print(f"Opened a data set: {query}\n  with ? = 5 and ? = 'pear'")
    data_set = connection.OpenDataSet(query, 5, "pear")
    print_table(data_set)
    data_set.CloseStmt()

    for price in (1, 5):
        # The with block lets go of the set at its end, which closes it. Without it (or CloseStmt,
        # or del), `ds = connection.OpenDataSet(...)` in a loop waits for ever on its second turn:
        # Python runs the new OpenDataSet while ds still holds the set before it, and a set that the
        # script holds keeps the connection busy.
        with connection.OpenDataSet("SELECT COUNT(*) AS n FROM fruit WHERE price < ?", price) as counted:
            print(f"Fruit cheaper than {price}: {int(counted.Columns['n'].Value)}")

    print("An error, as the client receives it:")
    try:
        connection.ExecDirect("SELECT * FROM vegetables")
    except automation.Error as error:
        print(f"  number      0x{error.scode:08X}")
        print(f"  source      {error.source}")
        print("  description " + error.description.replace("\r\n", "\n              "))

    connection.CloseConnection()
    print(f"Closed: table fruit with 3 rows in {database}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} DATABASE-FILE", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
