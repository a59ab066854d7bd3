"""Automation objects from Python.

    import automation
    cn = automation.Dispatch("NUVA.ODBCConnection")
    cn.ConnectionStr = "DRIVER=SQLite3;Database=/tmp/fruit.db"
    cn.DoConnection()
    with cn.OpenDataSet("SELECT name FROM fruit WHERE price < ?", 5) as ds:
        while not ds.EOF:
            print(ds.Columns["name"].Value)
            ds.MoveNext()

A with block lets go of its object at its end (a data set that nothing holds is closed); a data
set that the script still holds keeps its connection busy, and opening another then waits.

Every call is late-bound, by name through IDispatch (a member of a dual interface that takes no
argument through the vtable slot its type information names, with the same results and errors).
Values cross as the table in README.md says; a failed call raises automation.Error with the
HRESULT, source and description.
"""

from ._automation import *  # noqa: F401,F403
from ._automation import Variant, VT_ERROR, DISP_E_PARAMNOTFOUND

#: An argument left out, where a later one is given by position.
Missing = Variant(VT_ERROR, DISP_E_PARAMNOTFOUND)
