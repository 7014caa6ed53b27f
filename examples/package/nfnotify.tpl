~E: ~N, ~G bytes - ~O (from ~U)
