Hello ~U,
~E: ~N (~G bytes) ~O ~L ~C ~R ~S ~A ~D ~T ~~ ~X
~Iinc.txt
~Imissing.txt
last lineç~