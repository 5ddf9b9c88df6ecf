CREATE TABLE customer(id INT PRIMARY KEY, name VARCHAR);
CREATE TABLE purchase(id INT PRIMARY KEY, customer INT REFERENCES customer, amount DECIMAL(10, 2));
INSERT INTO customer SELECT x, 'customer ' || x FROM SYSTEM_RANGE(1, 20);
INSERT INTO purchase SELECT x, MOD(x * x, 20) + 1, MOD(x * 7919, 1000) / 4.0 FROM SYSTEM_RANGE(1, 1000);
SET AUTOCOMMIT OFF;
DELETE FROM purchase WHERE amount > 100;
ROLLBACK;
CHECKPOINT;
SELECT name, COUNT(*), SUM(amount), RANK() OVER (ORDER BY SUM(amount))
  FROM customer JOIN purchase ON purchase.customer = customer.id GROUP BY name ORDER BY name;
