-- Windows partitioned by several expressions, and ranks, running totals and frames
-- inside such partitions.

-- case: row-number-two-keys
SELECT commit_id, row_number() OVER (PARTITION BY author_name, parents_count ORDER BY datetime, commit_id) AS k
FROM commits WHERE author_name IN ('Oran Agra', 'Yossi Gottlieb') ORDER BY commit_id;

-- case: count-per-pair
SELECT DISTINCT author_name, parents_count, count(*) OVER (PARTITION BY author_name, parents_count) AS n
FROM commits WHERE datetime >= '2022-01-01';

-- case: partition-by-expression-pair
SELECT commit_id, rank() OVER (PARTITION BY extract(year FROM datetime), files_changed = 1 ORDER BY insertions DESC, commit_id) AS place
FROM diffs WHERE datetime >= '2023-01-01' ORDER BY commit_id;

-- case: running-sum-partitioned
SELECT commit_id, sum(insertions) OVER (PARTITION BY author_name, extract(year FROM datetime) ORDER BY datetime, commit_id) AS running
FROM diffs WHERE author_name = 'antirez' AND datetime < '2011-01-01' ORDER BY commit_id;

-- case: dense-rank-three-keys
SELECT commit_id, path, dense_rank() OVER (PARTITION BY mode, type, insertions > 10 ORDER BY path) AS k
FROM diffs_changes WHERE commit_id LIKE 'a0%' ORDER BY commit_id, path;

-- case: partition-null-keys
SELECT path, count(*) OVER (PARTITION BY old_path, mode) AS n FROM diffs_changes
WHERE commit_id LIKE 'b1%' ORDER BY path, n;

-- case: first-value-partitioned
SELECT DISTINCT author_name, parents_count,
  first_value(commit_id) OVER (PARTITION BY author_name, parents_count ORDER BY datetime, commit_id) AS first_commit
FROM commits WHERE author_name IN ('antirez', 'Salvatore Sanfilippo');

-- case: lag-partitioned
SELECT commit_id, lag(insertions) OVER (PARTITION BY author_name, files_changed ORDER BY datetime, commit_id) AS before
FROM diffs WHERE author_name = 'Oran Agra' ORDER BY commit_id;

-- case: frame-rows-partitioned
SELECT commit_id, sum(removals) OVER (PARTITION BY author_name, parents_count_proxy ORDER BY datetime, commit_id
                                        ROWS BETWEEN 2 PRECEDING AND CURRENT ROW) AS last3
FROM (SELECT d.commit_id, d.author_name, d.removals, d.datetime, c.parents_count AS parents_count_proxy
      FROM diffs d JOIN commits c ON c.commit_id = d.commit_id WHERE d.author_name = 'Yossi Gottlieb') x
ORDER BY commit_id;

-- case: partition-by-group-keys
SELECT author_name, parents_count, count(*) AS n,
  rank() OVER (PARTITION BY parents_count ORDER BY count(*) DESC, author_name) AS place
FROM commits GROUP BY author_name, parents_count ORDER BY parents_count, place LIMIT 40;

-- case: percent-rank-two-keys
SELECT commit_id, percent_rank() OVER (PARTITION BY author_name, files_changed > 3 ORDER BY insertions) AS pr
FROM diffs WHERE author_name = 'Yossi Gottlieb' ORDER BY commit_id;

-- case: ntile-two-keys
SELECT commit_id, ntile(3) OVER (PARTITION BY author_name, parents_count ORDER BY datetime, commit_id) AS bucket
FROM commits WHERE author_name = 'Oran Agra' ORDER BY commit_id;

-- case: qualify-partitioned
-- postgres: SELECT author_name, commit_id FROM (SELECT author_name, commit_id, row_number() OVER (PARTITION BY author_name, parents_count ORDER BY datetime DESC, commit_id) AS k FROM commits) x WHERE k = 1 ORDER BY author_name, commit_id LIMIT 50;
SELECT author_name, commit_id FROM commits
QUALIFY row_number() OVER (PARTITION BY author_name, parents_count ORDER BY datetime DESC, commit_id) = 1
ORDER BY author_name, commit_id LIMIT 50;

-- case: partition-int-float-keys
SELECT k, count(*) OVER (PARTITION BY k, parents_count) AS n FROM
  (SELECT CASE WHEN parents_count = 2 THEN 1.0 ELSE 1 END AS k, parents_count FROM commits) x
ORDER BY k, n LIMIT 3;

-- case: range-frame-over-mixed-order
SELECT commit_id, sum(insertions) OVER (ORDER BY CASE WHEN files_changed > 3 THEN 1.5 ELSE files_changed END
                                        RANGE BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING) AS s
FROM diffs ORDER BY commit_id LIMIT 50;

-- case: first-value-range-to-end
SELECT commit_id, first_value(commit_id) OVER (PARTITION BY author_name, files_changed ORDER BY datetime, commit_id
                                               RANGE BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING) AS f
FROM diffs WHERE author_name = 'antirez' ORDER BY commit_id LIMIT 50;

-- case: avg-over-two-keys-of-a-join
SELECT d.commit_id, avg(insertions) OVER (PARTITION BY d.author_name, c.parents_count) AS a
FROM diffs d JOIN commits c ON c.commit_id = d.commit_id WHERE d.author_name IN ('Oran Agra', 'antirez')
ORDER BY d.commit_id LIMIT 50;

-- case: partition-by-text-and-int-of-siblings
SELECT count(*) AS n, max(k) AS m, sum(k) AS s FROM
  (SELECT count(*) OVER (PARTITION BY first_parent, parents_count) AS k FROM commits) x;

-- case: group-by-array
SELECT count(*) AS groups, max(n) AS biggest FROM (SELECT parents, count(*) AS n FROM commits GROUP BY parents) x;
