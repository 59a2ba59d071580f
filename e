xpirset: held.bbs: No such file or directory
