New file in ~E

 File: ~N
 Desc: ~?
 From: ~F (origin ~O)

Announced by ~A on ~D at ~T.
