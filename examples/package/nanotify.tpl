Hello, SysOp!

A new file area was created on ~A:

  Area: ~E
  Description: ~C
  First file: ~N (~O) from ~U

~V
