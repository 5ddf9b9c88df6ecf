;; Transactions that conflict and retry on several threads, code compiled at run time, and exceptions.
(def accounts (vec (repeatedly 4 #(ref 100))))

(defn transfer [i]
  (dosync (alter (accounts (mod i 4)) - i) (alter (accounts (mod (* i i) 3)) + i)))

(run! deref (mapv (fn [start] (future (run! transfer (range start 400 4)))) (range 4)))
(println "balances" (map deref accounts))
(println (for [n (range 5)] (try (eval `(/ 12 ~n)) (catch ArithmeticException e (.getMessage e)))))
(shutdown-agents)
