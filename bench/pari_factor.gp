\\ oddrank's answer by PARI's factor (GP has no factoru), a peer for
\\ bench/factoring.sh: the file named by the variable `values_file` holds
\\ "n v1 ... vn", a value a line after n.  Prints "value count" for the
\\ value with the most odd divisors, the smaller on ties, 1 1 taking part,
\\ and on a second line the ms of the factoring loop alone (readvec's
\\ parsing left out).
v = readvec(values_file);
gettime();
best = 1; most = 1;
for (i = 2, #v, x = v[i]; if (x > 1, f = factor(x); c = 1; \
  for (j = 1, #f~, if (f[j, 1] != 2, c *= f[j, 2] + 1)); \
  if (c > most || (c == most && x < best), best = x; most = c)));
t = gettime();
print(best, " ", most);
print("loop_ms ", t);
quit;
